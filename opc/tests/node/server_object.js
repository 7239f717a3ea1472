// What common clients read and ask for on connecting: the Server object's mandatory nodes,
// endpoints of one transport only, and the status codes of requests a server must refuse.
const { opcua, createClient, sleep, run } = require("./common");
const { AttributeIds, MonitoringMode, TimestampsToReturn, DataType } = opcua;

const statusName = (err) => (err.message.match(/Bad\w+/) || [err.message])[0];

run(async () => {
    const client = createClient();
    await client.connect(process.argv[2]);
    const out = {};

    const https = await client.getEndpoints({ profileUris: ["http://opcfoundation.org/UA-Profile/Transport/https-uabinary"] });
    out.httpsEndpoints = https.length;
    const tcp = await client.getEndpoints({ profileUris: ["http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary"] });
    out.tcpEndpoints = tcp.length;

    const session = await client.createSession();
    const ids = { serverDiagnostics: 2274, enabledFlag: 2294, summary: 2275, vendorServerInfo: 2295,
        serverRedundancy: 2296, redundancySupport: 3709, auditing: 2994, currentSessionCount: 2277 };
    out.browseNames = {};
    out.values = {};
    for (const [key, id] of Object.entries(ids)) {
        const [name, value] = await session.read([
            { nodeId: `ns=0;i=${id}`, attributeId: AttributeIds.BrowseName },
            { nodeId: `ns=0;i=${id}`, attributeId: AttributeIds.Value },
        ]);
        out.browseNames[key] = name.statusCode.name === "Good" ? name.value.value.name : name.statusCode.name;
        if (value.statusCode.name === "Good")
            out.values[key] = value.value.value && value.value.value.currentSessionCount !== undefined
                ? { currentSessionCount: value.value.value.currentSessionCount, cumulatedSessionCount: value.value.value.cumulatedSessionCount }
                : value.value.value;
        else
            out.values[key] = value.statusCode.name;
    }
    const children = await session.browse("ns=0;i=2253");
    out.serverChildren = children.references.map((r) => r.browseName.name).sort();

    // A negative maxAge, and a view the server does not have.
    try {
        const [d] = await session.read([{ nodeId: "ns=0;i=2258", attributeId: AttributeIds.Value }], -1);
        out.negativeMaxAge = d.statusCode.name;
    } catch (e) {
        out.negativeMaxAge = statusName(e);
    }
    try {
        const r = await session.performMessageTransaction(new opcua.BrowseRequest({
            view: { viewId: opcua.resolveNodeId("ns=0;i=12345") },
            nodesToBrowse: [{ nodeId: "ns=0;i=85", browseDirection: opcua.BrowseDirection.Forward, resultMask: 63 }],
        }));
        out.unknownView = r.responseHeader.serviceResult.name;
    } catch (e) {
        out.unknownView = statusName(e);
    }
    const cancel = await session.performMessageTransaction(new opcua.CancelRequest({ requestHandle: 987654 }));
    out.cancel = { status: cancel.responseHeader.serviceResult.name, count: cancel.cancelCount };

    // Attributes other than Value, monitored: their value arrives.
    const sub = await session.createSubscription2({
        requestedPublishingInterval: 100, requestedLifetimeCount: 100, requestedMaxKeepAliveCount: 10,
        maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 0,
    });
    const monitored = {};
    const wanted = [
        ["displayName", "ns=1;s=Plant.Line1.Temp", AttributeIds.DisplayName],
        ["description", "ns=1;s=Plant.Line1.Temp", AttributeIds.Description],
        ["dataType", "ns=1;s=Plant.Line1.Temp", AttributeIds.DataType],
        ["folderName", "ns=1;s=Plant.Line1", AttributeIds.DisplayName],
        ["serverBrowseName", "ns=0;i=2253", AttributeIds.BrowseName],
    ];
    out.monitorStatus = {};
    for (const [key, nodeId, attributeId] of wanted) {
        const item = await sub.monitor({ nodeId, attributeId }, { samplingInterval: 100, queueSize: 1 }, TimestampsToReturn.Both);
        item.on("changed", (dv) => {
            const v = dv.value.value;
            monitored[key] = v && v.text !== undefined ? v.text : v && v.name !== undefined ? v.name : v ? v.toString() : null;
        });
        out.monitorStatus[key] = item.statusCode ? item.statusCode.name : "Good";
    }
    await sleep(600);
    out.monitored = monitored;
    await sub.terminate();
    await session.close();
    await client.disconnect();
    return out;
});
