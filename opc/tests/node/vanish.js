// A client that goes away without closing its session, as a killed process does: it connects,
// subscribes, and after a while ends at once, leaving the operating system to close its socket.
const { createClient, sleep, subscribe } = require("./common");

(async () => {
    const endpoint = process.argv[2];
    const client = createClient();
    await client.connect(endpoint);
    const session = await client.createSession();
    await subscribe(session, "ns=1;s=Plant.Line1.Counter", 100, () => {});
    console.log(JSON.stringify({ connected: true }));
    await sleep(1500);
    process.exit(0);
})().catch((e) => {
    console.error(e);
    process.exit(1);
});
