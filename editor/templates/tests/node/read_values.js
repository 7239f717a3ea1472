// Reads items' values in one session: node read_values.js <endpoint> <nodeId>...; prints
// [{"nodeId":...,"status":...,"value":...}, ...]. Runs with NODE_PATH at the OPC toolkit tests'
// node_modules, whose shared client set-up it uses.
const path = require("path");
const { opcua, createClient, run } = require(path.resolve(process.env.NODE_PATH, "..", "common.js"));

run(async () => {
    const [endpoint, ...nodeIds] = process.argv.slice(2);
    const client = createClient();
    await client.connect(endpoint);
    const session = await client.createSession();
    const values = await session.read(nodeIds.map((nodeId) => ({ nodeId, attributeId: opcua.AttributeIds.Value })));
    await session.close();
    await client.disconnect();
    return values.map((dv, i) => ({ nodeId: nodeIds[i], status: dv.statusCode.name, value: String(dv.value.value) }));
});
