// The SNMP-to-OPC-UA gateway a user would otherwise assemble from npm packages, as Node-RED's SNMP
// and OPC UA server nodes do underneath: net-snmp polls every agent once a second and writes the
// values it gets into the variables of a node-opcua server, which clients subscribe to.
//
// Usage: node gateway.js <port> <pki folder> <community> <comma-separated OIDs> <address>...
// Agent i becomes folder Dev<i> (four digits) with variables Tag01, Tag02, ... (one per OID), whose
// node ids are "ns=1;s=Dev0000.Tag01" and so on, as the Orvalis server names the same tags.
// Prints "ready <ms>" (the time from the script's start) once the server listens and every SNMP
// session is open; the end of standard input stops it.
"use strict";
// Node.js 18 (Debian 12's) has Web Crypto only as crypto.webcrypto; node-opcua's server takes its
// random numbers from globalThis.crypto, which Node.js 19 and later provide.
if (!globalThis.crypto) globalThis.crypto = require("crypto").webcrypto;

const startedAt = performance.now();
const snmp = require("net-snmp");
const opcua = require("node-opcua");

const [portText, pkiFolder, community, oidList, ...addresses] = process.argv.slice(2);
const oids = oidList.split(",");
const kPollMs = 1000;

const deviceName = (i) => "Dev" + String(i).padStart(4, "0");
const tagName = (t) => "Tag" + String(t + 1).padStart(2, "0");

async function main() {
    // Certificates in the benchmark's own folder, never in the user's home.
    const certificates = (name) =>
        new opcua.OPCUACertificateManager({
            rootFolder: `${pkiFolder}/${name}`,
            automaticallyAcceptUnknownCertificate: true,
        });
    const server = new opcua.OPCUAServer({
        port: Number(portText),
        host: "127.0.0.1",
        hostname: "127.0.0.1",
        resourcePath: "",
        securityPolicies: [opcua.SecurityPolicy.None],
        securityModes: [opcua.MessageSecurityMode.None],
        allowAnonymous: true,
        disableDiscovery: true,
        registerServerMethod: opcua.RegisterServerMethod.HIDDEN,
        serverCertificateManager: certificates("server"),
        userCertificateManager: certificates("user"),
    });
    await server.initialize();

    const addressSpace = server.engine.addressSpace;
    const namespace = addressSpace.getOwnNamespace();
    const variables = addresses.map((address, i) => {
        const folder = namespace.addFolder(addressSpace.rootFolder.objects, {
            browseName: deviceName(i),
            nodeId: `s=${deviceName(i)}`,
        });
        return oids.map((oid, t) =>
            namespace.addVariable({
                componentOf: folder,
                browseName: tagName(t),
                nodeId: `s=${deviceName(i)}.${tagName(t)}`,
                dataType: "UInt32",
                value: {dataType: opcua.DataType.UInt32, value: 0},
            }));
    });
    await server.start();

    const sessions = addresses.map((address) =>
        snmp.createSession(address, community, {
            port: 161,
            version: snmp.Version2c,
            timeout: 1000,
            retries: 1,
        }));

    const bad = opcua.StatusCodes.BadCommunicationError;
    const poll = () => {
        sessions.forEach((session, i) => {
            session.get(oids, (error, varbinds) => {
                const now = new Date();
                variables[i].forEach((variable, t) => {
                    const varbind = error ? null : varbinds[t];
                    if (!varbind || snmp.isVarbindError(varbind)) {
                        variable.setValueFromSource(variable.readValue().value, bad, now);
                    } else {
                        variable.setValueFromSource({dataType: opcua.DataType.UInt32, value: varbind.value},
                                                    opcua.StatusCodes.Good, now);
                    }
                });
            });
        });
    };
    const timer = setInterval(poll, kPollMs);
    poll();

    process.stdout.write(`ready ${(performance.now() - startedAt).toFixed(0)}\n`);
    process.stdin.resume();
    process.stdin.on("end", async () => {
        clearInterval(timer);
        sessions.forEach((session) => session.close());
        await server.shutdown(0);
        process.exit(0);
    });
}

main().catch((error) => {
    process.stdout.write(`error ${error && error.message ? error.message : error}\n`);
    process.exit(1);
});
