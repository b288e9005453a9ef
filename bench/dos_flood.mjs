// A hostile group of clients against a running server, each loopback address (127.0.0.2 on)
// standing for one client, all at once:
//   1. uploads: two connections per address whose heads announce 1 GiB and then send nothing,
//      sent again whenever the server closes them;
//   2. sessions: 50 viewer sessions per address, each saying it is there every 10 s;
//   3. reports: 24 viewers per address each open the report given (an upload of it): 768 in
//      all, within the server's 1,000 sessions, past what open reports may hold (--reports);
//   4. export panels: 12 of those viewers per address open the export panel and keep it open
//      (--panels).
// While they hold on, one more address opens the sizing form, opens the report in a viewer and
// opens that viewer's export panel, each timed. Prints those times and the server's resident
// memory (now and the most seen). Target: each step within 5 s and memory under 3 GiB (the exit
// status says). Every flood stops at --seconds; every request ends within a minute.
//
// --cases picks which of the four run (all by default; "34": reports and export panels only).
//
//   node bench/dos_flood.mjs --port 8885 --pid PID --file report.fp3 [--addresses 32]
//        [--seconds 120] [--settle 10] [--cases 1234] [--reports 24] [--panels 12]
import fs from 'node:fs';
import { arg, sleep, residentMiB, Viewer, heldRequest, newcomerSteps } from './flood_client.mjs';

const port = Number(arg('port', 8885));
const pid = arg('pid', '');
const bytes = fs.readFileSync(arg('file', ''));
const addresses = Math.min(Number(arg('addresses', 32)), 200);
const seconds = Number(arg('seconds', 120));
const settle = Number(arg('settle', 10));
const cases = String(arg('cases', '1234'));
const targetSeconds = 5, targetMiB = 3 * 1024;
const UploadsPerAddress = 2, SessionsPerAddress = 50;
const PanelsPerAddress = Math.min(Number(arg('panels', 12)), 64);
const ReportsPerAddress = Math.min(Number(arg('reports', 24)), 64);

const start = Date.now();
const end = start + seconds * 1000;
const running = () => Date.now() < end;
const address = (i) => `127.0.0.${2 + i}`;
const newcomer = address(addresses + 8);
let peakMiB = 0;
const memory = setInterval(() => { peakMiB = Math.max(peakMiB, residentMiB(pid) || 0); }, 500);

// 1. Heads that announce a large body and send none of it.
const heads = new Set();
const stalledUpload = (from) => heldRequest(port, from, 'POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n' +
  'Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 1073741824\r\n\r\n', null, running, heads);

// 2. Sessions kept alive.
async function sessions(from) {
  const held = [];
  for (let i = 0; i < SessionsPerAddress && running(); ++i) {
    const v = new Viewer(port, from, bytes);
    if (await v.start()) held.push(v);
  }
  while (running()) {
    await sleep(10000);
    for (const v of held) if (running()) await v.alive();
  }
  return held.length;
}

// 3 and 4. Reports opened, then export panels kept open.
async function reports(from) {
  const viewers = Array.from({ length: cases.includes('3') ? ReportsPerAddress : PanelsPerAddress },
    () => new Viewer(port, from, bytes));
  // A refused open is tried again until the flood is in place, as a hostile client would.
  const holdBy = start + Math.max(settle - 5, 1) * 1000;
  const openOne = async (v) => {
    for (;;) {
      if (!running()) return false;
      if (await v.open()) return true;
      if (Date.now() > holdBy) return false;
      await sleep(1000);
    }
  };
  const opened = (await Promise.all(viewers.map(openOne))).filter(Boolean).length;
  const withPanel = cases.includes('4') ? viewers.filter((v) => v.keys?.PdfB).slice(0, PanelsPerAddress) : [];
  const panels = (await Promise.all(withPanel.map((v) => v.exportPanel(Math.min(end, Date.now() + 60000)))))
    .filter(Boolean).length;
  while (running()) {
    await sleep(10000);
    for (const v of withPanel) if (running()) await v.alive();
  }
  return { opened, panels };
}

console.log(`flood (cases ${cases}) from ${addresses} addresses for ${seconds} s; before: ${residentMiB(pid).toFixed(0)} MiB`);
if (cases.includes('1'))
  for (let i = 0; i < addresses; ++i)
    for (let u = 0; u < UploadsPerAddress; ++u) stalledUpload(address(i));
const floods = [];
for (let i = 0; i < addresses; ++i) {
  if (cases.includes('2')) floods.push(sessions(address(i)));
  if (cases.includes('3') || cases.includes('4')) floods.push(reports(address(i)));
}
// The flood takes hold: its reports open and its panels show (or are refused) first.
await sleep(settle * 1000);
console.log(`flood in place after ${((Date.now() - start) / 1000).toFixed(0)} s: ${residentMiB(pid).toFixed(0)} MiB, ` +
  `${heads.size} stalled uploads`);
console.log(`a further address (${newcomer}):`);
const steps = await newcomerSteps(port, newcomer, bytes);
const met = Math.max(steps.form, steps.open, steps.panel) <= targetSeconds;
console.log(`memory now: ${residentMiB(pid).toFixed(0)} MiB`);
const results = await Promise.all(floods);
clearInterval(memory);
for (const s of heads) s.destroy();
const sessionsHeld = results.filter((r) => typeof r === 'number').reduce((a, b) => a + b, 0);
const reps = results.filter((r) => typeof r === 'object');
console.log(`flood: ${sessionsHeld} sessions, ${reps.reduce((a, r) => a + r.opened, 0)} reports opened, ` +
  `${reps.reduce((a, r) => a + r.panels, 0)} export panels shown`);
console.log(`most memory seen: ${peakMiB.toFixed(0)} MiB (target: under ${targetMiB} MiB)`);
process.exitCode = met && peakMiB < targetMiB ? 0 : 1;
