// Two clients at once on the same item: both receive changes; one leaves, the other goes on.
const { createClient, sleep, subscribe, run } = require("./common");

run(async () => {
    const endpoint = process.argv[2];
    const a = createClient();
    const b = createClient();
    await Promise.all([a.connect(endpoint), b.connect(endpoint)]);
    const [sa, sb] = await Promise.all([a.createSession(), b.createSession()]);
    const seenA = [];
    const seenB = [];
    await subscribe(sa, "ns=1;s=Plant.Line1.Counter", 100, (dv) => seenA.push(dv.value.value));
    await subscribe(sb, "ns=1;s=Plant.Line1.Counter", 100, (dv) => seenB.push(dv.value.value));
    await sleep(800);
    const out = { a: seenA.length, b: seenB.length };
    await sa.close();
    await a.disconnect();
    const before = seenB.length;
    await sleep(800);
    out.bAfterAClosed = seenB.length - before;
    await sb.close();
    await b.disconnect();
    return out;
});
