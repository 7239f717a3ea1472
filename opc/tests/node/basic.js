// One client: browse, read values, qualities and timestamps, write, subscribe, disconnect.
const { opcua, createClient, sleep, subscribe, run } = require("./common");
const { AttributeIds, DataType } = opcua;

run(async () => {
    const endpoint = process.argv[2];
    const client = createClient();
    await client.connect(endpoint);
    const session = await client.createSession();
    const out = {};

    const objects = await session.browse("ns=0;i=85");
    out.objects = objects.references.map((r) => r.browseName.name).sort();
    const line1 = await session.browse("ns=1;s=Plant.Line1");
    out.line1 = line1.references.filter((r) => r.referenceTypeId.value === 35 && r.nodeClass === opcua.NodeClass.Variable).map((r) => r.browseName.name).sort();
    const tempRefs = await session.browse("ns=1;s=Plant.Line1.Temp");
    out.tempProperties = tempRefs.references
        .filter((r) => r.referenceTypeId.value === 46)
        .map((r) => r.browseName.name)
        .sort();

    const ids = ["Temp", "Name", "Down"].map((n) => ({ nodeId: "ns=1;s=Plant.Line1." + n, attributeId: AttributeIds.Value }));
    const values = await session.read(ids, 0);
    out.read = values.map((v) => ({
        value: v.value.value,
        status: v.statusCode.name,
        hasSourceTimestamp: !!v.sourceTimestamp && v.sourceTimestamp.getTime() > Date.now() - 3600e3,
    }));
    const attrs = await session.read([
        { nodeId: "ns=1;s=Plant.Line1.Temp", attributeId: AttributeIds.AccessLevel },
        { nodeId: "ns=1;s=Plant.Line1.Name", attributeId: AttributeIds.AccessLevel },
        { nodeId: "ns=1;s=Plant.Line1.Temp", attributeId: AttributeIds.Description },
        { nodeId: "ns=1;s=Plant.Line1.Temp", attributeId: AttributeIds.DataType },
        { nodeId: "ns=1;s=Nowhere", attributeId: AttributeIds.Value },
        { nodeId: "ns=0;i=2255", attributeId: AttributeIds.Value },
        { nodeId: "ns=0;i=2259", attributeId: AttributeIds.Value },
    ]);
    out.accessTemp = attrs[0].value.value;
    out.accessName = attrs[1].value.value;
    out.description = attrs[2].value.value.text;
    out.dataType = attrs[3].value.value.value;
    out.unknown = attrs[4].statusCode.name;
    out.namespaces = attrs[5].value.value;
    out.state = attrs[6].value.value;

    const write = async (name, dataType, value) =>
        (await session.write({ nodeId: "ns=1;s=Plant.Line1." + name, attributeId: AttributeIds.Value, value: { value: { dataType, value } } })).name;
    out.writeTemp = await write("Temp", DataType.Double, 30.25);
    out.writeRefused = await write("Setpoint", DataType.Int32, -1);
    out.writeReadOnly = await write("Name", DataType.String, "x");
    out.writeOtherType = await write("Setpoint", DataType.Double, 7);
    const back = await session.read([{ nodeId: "ns=1;s=Plant.Line1.Temp", attributeId: AttributeIds.Value }], 0);
    out.tempAfterWrite = back[0].value.value;

    const changes = [];
    const sub = await subscribe(session, "ns=1;s=Plant.Line1.Counter", 100, (dv) => changes.push(dv.value.value));
    out.revisedPublishingInterval = sub.publishingInterval;
    await sleep(1500);
    out.changes = changes.length;
    out.increasing = changes.every((v, i) => i === 0 || v > changes[i - 1]);
    await sub.terminate();
    await session.close();
    await client.disconnect();
    return out;
});
