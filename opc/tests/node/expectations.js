// What clients used to other OPC UA servers expect of the answers: folders that have no value,
// property values with a time, no value with a bad status, writes of the item's type only, one
// status for a refused write, registered nodes, and no Publish request left waiting once the last
// subscription is gone.
const { opcua, createClient, sleep, subscribe, run } = require("./common");
const { AttributeIds, DataType, MonitoringMode, TimestampsToReturn, VariantArrayType } = opcua;

const value = (nodeId) => ({ nodeId, attributeId: AttributeIds.Value });
const statusName = (err) => (err.message.match(/Bad\w+/) || [err.message])[0];

run(async () => {
    const client = createClient();
    await client.connect(process.argv[2]);
    const session = await client.createSession();
    const out = {};

    // Folders exist without a value, as Objects does; an unknown id does not exist.
    const folderIds = ["ns=1;s=Plant", "ns=1;s=Plant.Line1", "ns=0;i=85", "ns=1;s=Nowhere"];
    out.folderReads = (await session.read(folderIds.map(value), 0)).map((d) => d.statusCode.name);
    const created = await session.createSubscription({
        requestedPublishingInterval: 1000,
        requestedLifetimeCount: 100,
        requestedMaxKeepAliveCount: 10,
        maxNotificationsPerPublish: 0,
        publishingEnabled: true,
        priority: 0,
    });
    const monitored = await session.createMonitoredItems({
        subscriptionId: created.subscriptionId,
        timestampsToReturn: TimestampsToReturn.Both,
        itemsToCreate: folderIds.map((nodeId, i) => ({
            itemToMonitor: value(nodeId),
            monitoringMode: MonitoringMode.Reporting,
            requestedParameters: { clientHandle: i + 1, samplingInterval: 100, queueSize: 1, discardOldest: true },
        })),
    });
    out.folderMonitors = monitored.results.map((r) => r.statusCode.name);
    await session.deleteSubscriptions({ subscriptionIds: [created.subscriptionId] });

    // Properties of an item and of a folder: their value is as of now.
    const props = await session.read(["ns=2;s=5005:Plant.Line1.Temp", "ns=2;s=5005:Plant.Line1"].map(value), 0);
    out.propertyTimes = props.map((d) => ({
        value: d.value.value,
        recent: !!d.sourceTimestamp && Math.abs(d.sourceTimestamp.getTime() - Date.now()) < 60e3,
    }));

    // A device that does not answer: the status without the last value, in reads and changes.
    const [down, temp] = await session.read(["ns=1;s=Plant.Line1.Down", "ns=1;s=Plant.Line1.Temp"].map(value), 0);
    out.badRead = { dataType: DataType[down.value.dataType], status: down.statusCode.name };
    out.goodRead = { dataType: DataType[temp.value.dataType], status: temp.statusCode.name };
    const changes = [];
    const downSub = await subscribe(session, "ns=1;s=Plant.Line1.Down", 100, (dv) =>
        changes.push({ dataType: DataType[dv.value.dataType], status: dv.statusCode.name })
    );
    await sleep(400);
    await downSub.terminate();
    out.badChange = changes[0];

    // Writes: the item's own type, or one it holds exactly; nothing converted with loss.
    const write = async (name, dataType, v) =>
        (await session.write({ nodeId: "ns=1;s=Plant.Line1." + name, attributeId: AttributeIds.Value, value: { value: { dataType, arrayType: VariantArrayType.Scalar, value: v } } })).name;
    const writes = [
        ["Temp", DataType.Double, 1.5],
        ["Temp", DataType.Float, 2.5],
        ["Temp", DataType.UInt16, 4],
        ["Temp", DataType.Int32, 3],
        ["Temp", DataType.Int64, [0, 5]],
        ["Temp", DataType.String, "12.5"],
        ["Temp", DataType.Boolean, true],
        ["Setpoint", DataType.Int32, 7],
        ["Setpoint", DataType.Int16, 8],
        ["Setpoint", DataType.Byte, 9],
        ["Setpoint", DataType.Double, 99.5],
        ["Setpoint", DataType.UInt32, 10],
        ["Setpoint", DataType.String, "12"],
    ];
    out.writes = {};
    for (const [name, dataType, v] of writes)
        out.writes[`${name}<-${DataType[dataType]}`] = await write(name, dataType, v);
    const [tempBack] = await session.read([value("ns=1;s=Plant.Line1.Temp")], 0);
    out.tempAfterInt32 = { value: tempBack.value.value, dataType: DataType[tempBack.value.dataType] };

    // A refused value, and a device that does not answer, alone and with another node.
    out.refusals = {};
    for (const v of [-1, -2000]) {
        const node = { nodeId: "ns=1;s=Plant.Line1.Setpoint", attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Int32, value: v } } };
        const other = { nodeId: "ns=1;s=Plant.Line1.Temp", attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Double, value: 22.5 } } };
        const alone = await session.write([node]);
        const together = await session.write([node, other]);
        out.refusals[v] = { alone: alone.map((s) => s.name), withOther: together.map((s) => s.name) };
    }

    // Registered nodes are the nodes themselves.
    const toRegister = ["ns=1;s=Plant.Line1.Temp", "ns=0;i=2258", "ns=1;s=Plant.Line1"];
    const registered = await session.registerNodes(toRegister);
    out.registered = registered.map((n) => n.toString());
    out.readRegistered = (await session.read([value(registered[0])], 0))[0].statusCode.name;
    await session.unregisterNodes(registered);
    out.unregistered = "Good";

    // Publish requests still queued when the last subscription is deleted are answered.
    const engine = session.getPublishEngine();
    const publishErrors = [];
    const publish = session.publish;
    session.publish = function (request, callback) {
        return publish.call(this, request, (err, response) => {
            if (err)
                publishErrors.push(statusName(err));
            callback(err, response);
        });
    };
    const sub = await subscribe(session, "ns=1;s=Plant.Line1.Name", 5000, () => {});
    await sleep(300);
    out.pendingBeforeDelete = engine.nbPendingPublishRequests;
    await sub.terminate();
    for (let i = 0; i < 20 && engine.nbPendingPublishRequests > 0; ++i)
        await sleep(50);
    out.pendingAfterDelete = engine.nbPendingPublishRequests;
    out.publishAnswers = [...new Set(publishErrors)];

    await session.close();
    await client.disconnect();
    return out;
});
