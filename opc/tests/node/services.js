// The services a client uses beyond the basics: discovery, browsing in pages, browse paths,
// and changing a subscription and its monitored item while they run.
const { opcua, createClient, sleep, run } = require("./common");
const { AttributeIds, MonitoringMode, makeBrowsePath } = opcua;

// Counts the notifications that arrive within a window, after letting the ones in flight land.
async function countChanges(changes, settleMs, windowMs) {
    await sleep(settleMs);
    const before = changes.length;
    await sleep(windowMs);
    return changes.length - before;
}

run(async () => {
    const endpoint = process.argv[2];
    const client = createClient();
    await client.connect(endpoint);
    const out = {};

    const servers = await client.findServers();
    out.servers = servers.map((s) => s.applicationUri);
    const none = await client.findServers({ serverUris: ["urn:somewhere:else"] });
    out.otherServers = none.length;

    const session = await client.createSession();

    // Browsing in pages of two references gives the same references as one browse.
    const whole = await session.browse("ns=1;s=Plant.Line1");
    out.wholeCount = whole.references.length;
    session.requestedMaxReferencesPerNode = 2;
    let page = await session.browse("ns=1;s=Plant.Line1");
    const paged = page.references.map((r) => r.nodeId.toString());
    out.pageSizes = [page.references.length];
    while (page.continuationPoint && page.continuationPoint.length > 0) {
        page = await session.browseNext(page.continuationPoint, false);
        out.pageSizes.push(page.references.length);
        paged.push(...page.references.map((r) => r.nodeId.toString()));
    }
    out.pagedSameAsWhole = JSON.stringify(paged) === JSON.stringify(whole.references.map((r) => r.nodeId.toString()));
    // A released continuation point cannot be used again.
    const first = await session.browse("ns=1;s=Plant.Line1");
    const released = await session.browseNext(first.continuationPoint, true);
    out.releasedStatus = released.statusCode.name;
    const reused = await session.browseNext(first.continuationPoint, false);
    out.reusedStatus = reused.statusCode.name;
    session.requestedMaxReferencesPerNode = 0;

    const paths = await session.translateBrowsePath([
        makeBrowsePath("i=84", "/Objects/1:Plant/1:Line1/1:Temp"),
        makeBrowsePath("i=84", "/Objects/Server/ServerStatus/State"),
        makeBrowsePath("i=84", "/Objects/1:Plant/1:Nowhere"),
        makeBrowsePath("ns=1;s=NoSuchFolder", "/1:Temp"),
    ]);
    out.paths = paths.map((p) => (p.targets && p.targets.length ? p.targets[0].targetId.toString() : p.statusCode.name));

    // One subscription on the counter, which changes at every refresh.
    const sub = opcua.ClientSubscription.create(session, {
        requestedPublishingInterval: 100,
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
    const changes = [];
    const item = opcua.ClientMonitoredItem.create(
        sub,
        { nodeId: "ns=1;s=Plant.Line1.Counter", attributeId: AttributeIds.Value },
        { samplingInterval: 100, queueSize: 1, discardOldest: true },
        opcua.TimestampsToReturn.Both
    );
    item.on("changed", (dv) => changes.push(dv.value.value));
    await new Promise((resolve) => item.on("initialized", resolve));
    out.at100 = await countChanges(changes, 200, 1000);

    const modified = await sub.modify({
        requestedPublishingInterval: 250,
        requestedLifetimeCount: 100,
        requestedMaxKeepAliveCount: 10,
        maxNotificationsPerPublish: 0,
        priority: 1,
    });
    out.revisedPublishingInterval = modified.revisedPublishingInterval;
    const itemModified = await item.modify({ samplingInterval: 400, queueSize: 1, discardOldest: true });
    out.revisedSamplingInterval = itemModified.revisedSamplingInterval;
    out.at400 = await countChanges(changes, 500, 2000);
    await sub.modify({
        requestedPublishingInterval: 100,
        requestedLifetimeCount: 100,
        requestedMaxKeepAliveCount: 10,
        maxNotificationsPerPublish: 0,
        priority: 1,
    });
    await item.modify({ samplingInterval: 100, queueSize: 1, discardOldest: true });

    out.disable = (await item.setMonitoringMode(MonitoringMode.Disabled)).name;
    out.whileDisabled = await countChanges(changes, 300, 1000);
    out.sampling = (await item.setMonitoringMode(MonitoringMode.Sampling)).name;
    out.whileSampling = await countChanges(changes, 300, 1000);
    out.reporting = (await item.setMonitoringMode(MonitoringMode.Reporting)).name;
    out.afterReporting = await countChanges(changes, 300, 1000);

    out.publishingOff = (await sub.setPublishingMode(false)).name;
    out.whilePublishingOff = await countChanges(changes, 300, 1000);
    out.publishingOn = (await sub.setPublishingMode(true)).name;
    out.afterPublishingOn = await countChanges(changes, 300, 1000);
    out.increasing = changes.every((v, i) => i === 0 || v > changes[i - 1]);

    await sub.terminate();
    await session.close();
    await client.disconnect();
    return out;
});
