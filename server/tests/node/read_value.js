// Reads one item's value: node read_value.js <endpoint> <nodeId>; prints {"value":...,"status":...}.
const opcua = require("node-opcua-client");

async function main() {
    const [endpoint, nodeId] = process.argv.slice(2);
    const client = opcua.OPCUAClient.create({
        applicationName: "orvalis-test",
        endpointMustExist: false,
        securityMode: opcua.MessageSecurityMode.None,
        securityPolicy: opcua.SecurityPolicy.None,
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
        keepSessionAlive: false,
    });
    await client.connect(endpoint);
    const session = await client.createSession();
    const dv = await session.read({ nodeId, attributeId: opcua.AttributeIds.Value });
    await session.close();
    await client.disconnect();
    return { value: dv.value.value, status: dv.statusCode.name };
}

main()
    .then((out) => {
        console.log(JSON.stringify(out));
        process.exit(0);
    })
    .catch((e) => {
        console.error(e);
        process.exit(1);
    });
