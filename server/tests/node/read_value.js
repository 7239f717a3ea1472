// Reads one item's value: node read_value.js <endpoint> <nodeId>; prints {"value":...,"status":...}.
// Runs with NODE_PATH at the OPC toolkit tests' node_modules, whose shared client set-up it uses.
const path = require("path");
const { opcua, createClient, run } = require(path.resolve(process.env.NODE_PATH, "..", "common.js"));

run(async () => {
    const [endpoint, nodeId] = process.argv.slice(2);
    const client = createClient();
    await client.connect(endpoint);
    const session = await client.createSession();
    const dv = await session.read({ nodeId, attributeId: opcua.AttributeIds.Value });
    await session.close();
    await client.disconnect();
    return { value: dv.value.value, status: dv.statusCode.name };
});
