// The Node.js poller the engine's cycle is compared with: one net-snmp session per agent, and per
// cycle one GetRequest to every agent, all sent at once; the cycle ends when the last answer came.
//
// Usage: node poll.js <community> <comma-separated OIDs> <address>...
// Each line "cycle" on standard input runs one cycle and prints its duration
// and the CPU time node used for it, both in milliseconds (or "error <text>" when an agent did not
// answer); end of input closes the sessions.
"use strict";

const snmp = require("net-snmp");
const readline = require("readline");

const [community, oidList, ...addresses] = process.argv.slice(2);
const oids = oidList.split(",");
const sessions = addresses.map((address) =>
    snmp.createSession(address, community, {
        port: 161,
        version: snmp.Version2c,
        timeout: 2000,
        retries: 0,
    }));

function cycle() {
    return new Promise((resolve) => {
        const start = process.hrtime.bigint();
        const cpuStart = process.cpuUsage();
        let pending = sessions.length;
        let failure = null;
        for (const session of sessions) {
            session.get(oids, (error, varbinds) => {
                if (error) {
                    failure = failure || error.toString();
                } else if (varbinds.length !== oids.length) {
                    failure = failure || "short reply";
                }
                if (--pending === 0) {
                    const ms = Number(process.hrtime.bigint() - start) / 1e6;
                    const cpu = process.cpuUsage(cpuStart);
                    const cpuMs = (cpu.user + cpu.system) / 1e3;
                    resolve(failure ? `error ${failure}` : `${ms.toFixed(3)} ${cpuMs.toFixed(3)}`);
                }
            });
        }
    });
}

const input = readline.createInterface({input: process.stdin});
let queue = Promise.resolve();
input.on("line", (line) => {
    if (line.trim() !== "cycle") {
        return;
    }
    queue = queue.then(cycle).then((result) => process.stdout.write(result + "\n"));
});
input.on("close", () => {
    queue.then(() => {
        for (const session of sessions) {
            session.close();
        }
    });
});
console.log("ready");
