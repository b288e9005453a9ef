// A small flood for the thread checker's build of the server (scripts/tsan): a few loopback
// addresses, each with a few connections at once, ask what shares the server's structures between
// request threads: the sizing form's Report (its PDF), new viewers (each builds its panels from
// the process-wide lists), the sizing template opened in a viewer and exported to PDF. It does
// not time anything; it counts what was done and fails when a kind of step was never done, so
// that a clean run of the checker means the shared paths ran.
//
//   node tests/tsan/flood.mjs --port N [--addresses 3] [--connections 3] [--seconds 8]
import { arg, sleep, Viewer, SizingUser, openTemplate, finishExport } from '../../bench/flood_client.mjs';

const port = Number(arg('port', 8885));
const addresses = Number(arg('addresses', 3));
const connections = Number(arg('connections', 3));
const seconds = Number(arg('seconds', 8));
const address = (i) => `127.0.0.${10 + i}`;
const end = Date.now() + seconds * 1000;
const running = () => Date.now() < end;
// Each step gets this long however slow the checked server is; the flood ends when they have.
const stepMs = 120000;

const done = { reports: 0, viewers: 0, opened: 0, exports: 0 };
const failed = [];

// The sizing template opened in viewer v through the Open panel, polled until its pages show.
async function templateShown(v) {
  if (!(await openTemplate(v))) return false;
  const until = Date.now() + stepMs;
  let answered = true;
  while (answered && !v.refused && v.timerMs() > 0 && Date.now() < until) {
    await sleep(200);
    answered = (await v.event({ e: 'timer', c: v.keys.ProgressTimer }, false)).status === 200;
  }
  return answered && !v.refused;
}

// The export panel's OK, then the page's polls until the PDF is offered and fetched.
async function exportPdf(v) {
  const until = Date.now() + stepMs;
  return (await v.exportPanel(until)) && (await finishExport(v, until, stepMs));
}

const step = async (kind, fn) => {
  if (await fn()) ++done[kind];
  else if (running()) failed.push(kind);
};

// One connection's work, by its place: the sizing Report, new viewers, or a viewer's exports.
async function connection(from, k) {
  if (k % 3 === 0) {
    const u = new SizingUser(port, from, stepMs);
    if (!(await u.start())) { failed.push('sizing form'); return; }
    do await step('reports', () => u.report()); while (running());
  } else if (k % 3 === 1) {
    do await step('viewers', async () => { const v = new Viewer(port, from, null); v.until = Date.now() + stepMs; return v.start(); });
    while (running());
  } else {
    const v = new Viewer(port, from, null);
    v.until = Date.now() + stepMs * 4;
    await step('opened', () => templateShown(v));
    do await step('exports', () => exportPdf(v)); while (running() && v.keys.ExportOKB !== undefined);
  }
}

const all = [];
for (let i = 0; i < addresses; ++i)
  for (let k = 0; k < connections; ++k) all.push(connection(address(i), k));
await Promise.all(all);
console.log(`sizing reports ${done.reports}, new viewers ${done.viewers}, templates opened ${done.opened}, ` +
  `exports ${done.exports}; steps failed ${failed.length}${failed.length ? ` (${[...new Set(failed)].join(', ')})` : ''}`);
const never = Object.entries(done).filter(([, n]) => n === 0).map(([kind]) => kind);
if (never.length) console.log(`never done: ${never.join(', ')}`);
// A refused step is the server's right under load; a kind never done leaves its paths unchecked.
process.exitCode = never.length ? 1 : 0;
