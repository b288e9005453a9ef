// Many viewers at once against a running server: each opens a prepared report in a viewer session
// of its own and clicks through it (next, prior, last, first, zoom) for a while, fetching the
// pictures each reply names as a browser would. The clients come from several loopback addresses,
// so that the per-address shares do not refuse them. Prints the server's resident memory before,
// with every report open, after the clicks and a minute later. Target: 200 viewers of the 83 KB
// sizing report hold under 1.5 GiB after their clicks (the exit status says whether they do).
//
//   node bench/viewer_flood.mjs --port 8885 --pid PID --file report.fp3 [--sessions 200]
//        [--seconds 30] [--addresses 10] [--settle 60]
import fs from 'node:fs';
import { arg, sleep, residentMiB as rss, Viewer } from './flood_client.mjs';

const port = Number(arg('port', 8885));
const pid = arg('pid', '');
const file = arg('file', '');
const sessions = Number(arg('sessions', 200));
const seconds = Number(arg('seconds', 30));
const addresses = Number(arg('addresses', 10));
const settle = Number(arg('settle', 60));
const targetMiB = Number(arg('target-mib', 1536));
const bytes = fs.readFileSync(file);
const residentMiB = () => rss(pid);

const order = ['NextB', 'NextB', 'NextB', 'LastB', 'PriorB', 'ZoomPlusB', 'FirstB', 'ZoomMinusB', 'ThumbB', 'NextB', 'NextB',
  'ThumbB', 'OutlineB', 'OutlineB'];
async function click(v, until) {
  let clicks = 0;
  while (Date.now() < until) {
    const id = order[clicks % order.length];
    ++clicks;
    if (!v.keys[id]) continue;
    const reply = await v.event({ e: 'click', c: v.keys[id] });
    if (reply.status !== 200) ++failed;
  }
  return clicks;
}

let failed = 0;
console.log(`before: ${residentMiB().toFixed(0)} MiB`);
const viewers = Array.from({ length: sessions }, (_, i) => new Viewer(port, `127.0.0.${2 + (i % addresses)}`, bytes));
const opened = await Promise.all(viewers.map((v) => v.open()));
const refused = viewers.filter((v) => v.refused);
console.log(`opened ${opened.filter(Boolean).length} of ${sessions}; refused ${refused.length}` +
  (refused.length ? ` ("${refused[0].refused}")` : ''));
console.log(`open: ${residentMiB().toFixed(0)} MiB`);
const until = Date.now() + seconds * 1000;
const clicks = await Promise.all(viewers.map((v, i) => (opened[i] ? click(v, until) : 0)));
console.log(`clicks: ${clicks.reduce((a, b) => a + b, 0)}, failed ${failed}, pictures fetched ${viewers.reduce((a, v) => a + v.pictures, 0)}`);
console.log(`after clicks: ${residentMiB().toFixed(0)} MiB`);
await sleep(settle * 1000);
const held = residentMiB();
console.log(`after ${settle} s: ${held.toFixed(0)} MiB (target: under ${targetMiB} MiB)`);
process.exitCode = held < targetMiB ? 0 : 1;
