// An OPC UA client that the end-to-end tests drive step by step: one request per line on standard
// input (JSON), one answer per line on standard output, marked "@@ " so that the test tells answers
// from whatever node-opcua prints. The test waits for conditions by asking again, so the script
// only does what it is told and remembers what its subscriptions delivered.
//
// Requests ({"op": ..., ...}; "node" and "nodes" take item ids, or full NodeIds starting "ns="):
//   endpoint {url}                       the server to open sessions with (before any other)
//   browse {node}                        -> {objects, variables, properties} (browse names, in order)
//   read {nodes, maxAge}                 -> {results: [{v, s, age}]} (age of the source timestamp in ms)
//   write {node, type, value}            -> {s}
//   subscribe {sub, nodes}               -> {interval} once every item has its first value
//   latest {sub, node}                   -> {v, s, n} (n: notifications so far)
//   values {sub, node}                   -> {values, statuses} (every value notified, in order)
//   unsubscribe {sub}
//   churn {sessions, rounds, nodes}      -> {rounds, good}: sessions that subscribe to and read the
//                                           same items at once, round after round, then close
// Every request may name its session ("session", default "main"); a session opens on first use.
// A failure answers {"error": text}. The script ends when its input does, leaving its sessions to
// the server.
const path = require("path");
const readline = require("readline");
const { opcua, createClient } = require(path.join(__dirname, "../../../opc/tests/node/common"));
const { AttributeIds, DataType, NodeClass } = opcua;

let endpoint = null;
const sessions = new Map(); // name -> { client, session }
const subscriptions = new Map(); // name -> { sub, seen: Map(node -> [{ v, s }]) }

const kOrganizes = 35;
const kHasProperty = 46;

function nodeId(id) {
    return id.startsWith("ns=") ? id : "ns=1;s=" + id;
}

function plain(value) {
    if (value instanceof Date) return value.toISOString();
    if (Buffer.isBuffer(value)) return value.toString("hex");
    if (value === undefined) return null;
    return value;
}

async function openSession(name) {
    if (!sessions.has(name)) {
        const client = createClient();
        await client.connect(endpoint);
        const session = await client.createSession();
        sessions.set(name, { client, session });
    }
    return sessions.get(name).session;
}

async function closeSession(name) {
    const entry = sessions.get(name);
    if (!entry) return;
    sessions.delete(name);
    await entry.session.close();
    await entry.client.disconnect();
}

async function createSubscription(session, nodes, onChange) {
    const sub = opcua.ClientSubscription.create(session, {
        requestedPublishingInterval: 200,
        requestedMaxKeepAliveCount: 10,
        requestedLifetimeCount: 100,
        maxNotificationsPerPublish: 0,
        publishingEnabled: true,
        priority: 1,
    });
    await new Promise((resolve, reject) => {
        sub.on("started", resolve);
        sub.on("internal_error", reject);
    });
    await Promise.all(
        nodes.map((node) => {
            const item = opcua.ClientMonitoredItem.create(
                sub,
                { nodeId: nodeId(node), attributeId: AttributeIds.Value },
                { samplingInterval: 200, queueSize: 1, discardOldest: true },
                opcua.TimestampsToReturn.Both
            );
            return new Promise((resolve, reject) => {
                item.on("changed", (dv) => {
                    onChange(node, dv);
                    resolve();
                });
                item.on("err", (message) => reject(new Error(node + ": " + message)));
            });
        })
    );
    return sub;
}

async function churnSession(name, rounds, nodes) {
    const session = await openSession(name);
    let good = 0;
    for (let round = 0; round < rounds; ++round) {
        const sub = await createSubscription(session, nodes, (node, dv) => {
            if (dv.statusCode.name === "Good") ++good;
        });
        const read = await session.read(
            nodes.map((node) => ({ nodeId: nodeId(node), attributeId: AttributeIds.Value })),
            round % 2 === 0 ? 0 : 60000
        );
        good += read.filter((dv) => dv.statusCode.name === "Good").length;
        await sub.terminate();
    }
    await closeSession(name);
    return good;
}

const ops = {
    async endpoint(session, r) {
        endpoint = r.url;
        return {};
    },
    async browse(session, r) {
        const result = await session.browse(nodeId(r.node));
        if (result.statusCode.name !== "Good") return { s: result.statusCode.name };
        const names = (refType, nodeClass) =>
            result.references
                .filter((ref) => ref.referenceTypeId.value === refType && (!nodeClass || ref.nodeClass === nodeClass))
                .map((ref) => ref.browseName.name);
        return {
            objects: names(kOrganizes, NodeClass.Object),
            variables: names(kOrganizes, NodeClass.Variable),
            properties: names(kHasProperty),
        };
    },
    async read(session, r) {
        const values = await session.read(
            r.nodes.map((node) => ({ nodeId: nodeId(node), attributeId: AttributeIds.Value })),
            r.maxAge === undefined ? 0 : r.maxAge
        );
        return {
            results: values.map((dv) => ({
                v: plain(dv.value ? dv.value.value : null),
                s: dv.statusCode.name,
                age: dv.sourceTimestamp ? Date.now() - dv.sourceTimestamp.getTime() : null,
            })),
        };
    },
    async write(session, r) {
        const status = await session.write({
            nodeId: nodeId(r.node),
            attributeId: AttributeIds.Value,
            value: { value: { dataType: DataType[r.type], value: r.value } },
        });
        return { s: status.name };
    },
    async subscribe(session, r) {
        const seen = new Map(r.nodes.map((node) => [node, []]));
        const sub = await createSubscription(session, r.nodes, (node, dv) =>
            seen.get(node).push({ v: plain(dv.value ? dv.value.value : null), s: dv.statusCode.name })
        );
        subscriptions.set(r.sub, { sub, seen });
        return { interval: sub.publishingInterval };
    },
    async latest(session, r) {
        const seen = subscriptions.get(r.sub).seen.get(r.node);
        const last = seen[seen.length - 1] || { v: null, s: "none" };
        return { v: last.v, s: last.s, n: seen.length };
    },
    async values(session, r) {
        const seen = subscriptions.get(r.sub).seen.get(r.node);
        return { values: seen.map((x) => x.v), statuses: seen.map((x) => x.s) };
    },
    async unsubscribe(session, r) {
        await subscriptions.get(r.sub).sub.terminate();
        subscriptions.delete(r.sub);
        return {};
    },
    async churn(session, r) {
        const names = Array.from({ length: r.sessions }, (_, i) => "churn" + i);
        const good = await Promise.all(names.map((name) => churnSession(name, r.rounds, r.nodes)));
        return { rounds: r.rounds * r.sessions, good: good.reduce((a, b) => a + b, 0) };
    },
};

async function handle(line) {
    let answer;
    try {
        const r = JSON.parse(line);
        if (!ops[r.op]) {
            answer = { error: "unknown op " + r.op };
        } else {
            const sessionless = r.op === "endpoint" || r.op === "churn";
            const session = sessionless ? null : await openSession(r.session || "main");
            answer = await ops[r.op](session, r);
        }
    } catch (e) {
        answer = { error: String((e && e.message) || e) };
    }
    process.stdout.write("@@ " + JSON.stringify(answer) + "\n");
}

let queue = Promise.resolve();
const input = readline.createInterface({ input: process.stdin });
input.on("line", (line) => {
    queue = queue.then(() => handle(line));
});
// The test is done (or has gone): leave without waiting for anyone.
input.on("close", () => process.exit(0));
