// An OPC UA server we did not write (node-opcua), with a small address space, for the OPC client
// layer's tests:  node server.js <port>
//   Objects/Plant/Line1/  folders (ns=1;s=Plant, ns=1;s=Plant.Line1)
//     Temp      Double  read/write  21.5
//     Name      String  read        "Mixer"
//     Counter   Int32   read        counts up every 100 ms
//     Setpoint  Int32   read/write  refuses negative values (BadOutOfRange)
//     Pressure  Float   read        1.25, with a numeric NodeId (ns=1;i=1001)
// Prints "READY <port>" once it listens; stops on SIGTERM.
"use strict";
// Node.js 18 (Debian 12's) has Web Crypto only as crypto.webcrypto; node-opcua's server takes its
// random numbers from globalThis.crypto, which Node.js 19 and later provide.
if (!globalThis.crypto) globalThis.crypto = require("crypto").webcrypto;
const opcua = require("node-opcua");

async function main() {
    const port = parseInt(process.argv[2], 10);
    const server = new opcua.OPCUAServer({
        port,
        hostname: "127.0.0.1",
        resourcePath: "",
        buildInfo: { productName: "TestServer", manufacturerName: "node-opcua", softwareVersion: "2.182.2" },
        securityModes: [opcua.MessageSecurityMode.None],
        securityPolicies: [opcua.SecurityPolicy.None],
        allowAnonymous: true,
        disableDiscovery: true,
    });
    await server.initialize();
    const ns = server.engine.addressSpace.getOwnNamespace();
    const plant = ns.addFolder("ObjectsFolder", { browseName: "Plant", nodeId: "s=Plant" });
    const line = ns.addFolder(plant, { browseName: "Line1", nodeId: "s=Plant.Line1" });

    const variable = (name, dataType, value, writable, extra = {}) =>
        ns.addVariable({
            componentOf: line,
            browseName: name,
            nodeId: extra.nodeId || "s=Plant.Line1." + name,
            description: "The " + name,
            dataType,
            accessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
            userAccessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
            minimumSamplingInterval: 50,
            value: extra.value || { dataType, value },
        });

    variable("Temp", opcua.DataType.Double, 21.5, true);
    variable("Name", opcua.DataType.String, "Mixer", false);
    let counter = 0;
    const counterNode = variable("Counter", opcua.DataType.Int32, 0, false);
    setInterval(() => {
        counter += 1;
        counterNode.setValueFromSource({ dataType: opcua.DataType.Int32, value: counter });
    }, 100);
    let setpoint = 5;
    variable("Setpoint", opcua.DataType.Int32, 5, true, {
        value: {
            get: () => new opcua.Variant({ dataType: opcua.DataType.Int32, value: setpoint }),
            set: (v) => {
                if (v.value < 0)
                    return opcua.StatusCodes.BadOutOfRange;
                setpoint = v.value;
                return opcua.StatusCodes.Good;
            },
        },
    });
    variable("Pressure", opcua.DataType.Float, 1.25, false, { nodeId: "i=1001" });

    await server.start();
    console.log("READY " + port);
    const stop = async () => {
        await server.shutdown(0);
        process.exit(0);
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
