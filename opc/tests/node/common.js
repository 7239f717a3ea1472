// Shared set-up of the client scripts: an anonymous client with security None.

// The pinned node-opcua needs Node.js 18 or newer; an older node found first on PATH would fail
// somewhere inside it with a message that does not say so.
const nodeMajor = Number(process.versions.node.split(".")[0]);
if (nodeMajor < 18) {
    console.error(
        `Node.js ${process.version} (${process.execPath}, the first node on PATH) is too old: ` +
            "the OPC UA client scripts need Node.js 18 or newer."
    );
    process.exit(1);
}

const opcua = require("node-opcua-client");

function createClient() {
    return opcua.OPCUAClient.create({
        applicationName: "orvalis-test",
        endpointMustExist: false,
        securityMode: opcua.MessageSecurityMode.None,
        securityPolicy: opcua.SecurityPolicy.None,
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
        keepSessionAlive: false,
    });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function subscribe(session, nodeId, intervalMs, onChange) {
    const sub = opcua.ClientSubscription.create(session, {
        requestedPublishingInterval: intervalMs,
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
    const item = opcua.ClientMonitoredItem.create(
        sub,
        { nodeId, attributeId: opcua.AttributeIds.Value },
        { samplingInterval: intervalMs, queueSize: 1, discardOldest: true },
        opcua.TimestampsToReturn.Both
    );
    item.on("changed", onChange);
    await new Promise((resolve) => item.on("initialized", resolve));
    return sub;
}

function run(main) {
    main()
        .then((out) => {
            console.log(JSON.stringify(out));
            process.exit(0);
        })
        .catch((e) => {
            console.error(e);
            process.exit(1);
        });
}

module.exports = { opcua, createClient, sleep, subscribe, run };
