// A small flood for the thread checker's build of the server (scripts/tsan): a few loopback
// addresses, each with a few connections at once, ask what shares the server's structures between
// request threads: the sizing form's Report (its PDF), new viewers (each builds its panels from
// the process-wide lists), the sizing template opened in a viewer and exported to PDF. It does
// not time anything; it counts what was done and fails when a kind of step was never done, so
// that a clean run of the checker means the shared paths ran.
//
//   node tests/tsan/flood.mjs --port N [--addresses 3] [--connections 3] [--seconds 8]
import { arg, request, sleep, Viewer } from '../../bench/flood_client.mjs';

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

const keysOf = (markup) => Object.fromEntries([...markup.matchAll(/id="(\w+)" data-k="(\d+)"/g)].map((k) => [k[1], k[2]]));

// The sizing form of one user, calculated; its Report gives a PDF.
class SizingUser {
  constructor(from) { this.from = from; this.pv = '0'; }
  async event(e, c, extra = '') {
    const body = `${this.base}&pv=${this.pv}&e=${e}&c=${this.keys[c]}${extra}`;
    const r = await request(port, this.from, 'POST', '/event', Buffer.from(body), 'application/x-www-form-urlencoded', stepMs);
    try { const j = JSON.parse(r.body); if (j.pv !== undefined) this.pv = String(j.pv); } catch { /* not JSON */ }
    return r;
  }
  async start() {
    const r = await request(port, this.from, 'GET', '/', null, null, stepMs);
    const m = /"s":"([0-9a-f]{64})","fk":"(\d+)"/.exec(r.body || '');
    if (!m) return false;
    this.base = `s=${m[1]}&fk=${m[2]}&w=1280`;
    this.keys = keysOf(r.body);
    if (!this.keys.CalcButton) {
      // The start page: its first product's button leads to the sizing form.
      if (!this.keys.VXimage) return false;
      const f = await this.event('click', 'VXimage');
      let j = null;
      try { j = JSON.parse(f.body); } catch { /* not JSON */ }
      const markup = j && (j.parts ? j.parts.filter((p) => typeof p === 'string').join('') : j.html || '');
      if (!markup) return false;
      this.base = `s=${j.s}&fk=${j.fk}&w=1280`;
      this.keys = keysOf(markup);
      if (!this.keys.CalcButton) return false;
    }
    const v = (name, value) => `&v${this.keys[name]}=${encodeURIComponent(value)}`;
    await this.event('change', 'SizeCombo', v('SizeCombo', '5'));
    await this.event('change', 'CvCombo', v('CvCombo', '19'));
    const inputs = { TempMinEdit: '60', P1MinEdit: '100', P2MinEdit: '80', FlowMinEdit: '50', TempNormEdit: '60',
      P1NormEdit: '100', P2NormEdit: '60', FlowNormEdit: '120', TempMaxEdit: '60', P1MaxEdit: '150', P2MaxEdit: '100',
      FlowMaxEdit: '200', SGminEdit: '1', ViscMinEdit: '1.15', VPMinEdit: '0.26', CPMinEdit: '3206.', SGNormEdit: '1',
      ViscNormEdit: '1.15', VPNormEdit: '0.26', CPNormEdit: '3206.', SGMaxEdit: '1', ViscMaxEdit: '1.15',
      VPMaxEdit: '0.26', CPMaxEdit: '3206.', CustEditBox: 'Acme', TagEdit: 'FV-101' };
    for (const [name, value] of Object.entries(inputs)) this.base += v(name, value);
    const c = await this.event('click', 'CalcButton');
    return c.status === 200;
  }
  // Report pressed and its PDF fetched.
  async report() {
    const r = await this.event('click', 'PrintIcon');
    const m = /\/cache\/[0-9a-f]{64}/.exec(r.body || '');
    if (!m) return false;
    const pdf = await request(port, this.from, 'GET', m[0], null, null, stepMs);
    return pdf.status === 200 && String(pdf.body).startsWith('%PDF-');
  }
}

// The sizing template opened in viewer v through the Open panel, polled until its pages show.
async function openTemplate(v) {
  if (!v.s && !(await v.start())) return false;
  const panel = await v.event({ e: 'click', c: v.keys.OpenB }, false);
  const source = v.key(panel.body, 'SourceCB'), open = v.key(panel.body, 'OpenSourceB');
  if (!source || !open) return false;
  let reply = await v.event({ e: 'click', c: open, [`v${source}`]: '1' }, false);
  const until = Date.now() + stepMs;
  while (reply.status === 200 && !v.refused && v.timerMs() > 0 && Date.now() < until) {
    await sleep(200);
    reply = await v.event({ e: 'timer', c: v.keys.ProgressTimer }, false);
  }
  return reply.status === 200 && !v.refused;
}

// The export panel's OK, then the page's polls until the PDF is offered and fetched.
async function exportPdf(v) {
  const until = Date.now() + stepMs;
  if (!(await v.exportPanel(until))) return false;
  let reply = await v.event({ e: 'click', c: v.keys.ExportOKB }, false);
  while (Date.now() < until) {
    const m = reply.status === 200 && /"download":"([^"]+)"/.exec(reply.body);
    if (m) return (await request(port, v.from, 'GET', m[1].replace(/\\\//g, '/'), null, null, stepMs)).status === 200;
    await sleep(200);
    reply = await v.event({ e: 'timer', c: v.keys.ProgressTimer }, false);
  }
  return false;
}

const step = async (kind, fn) => {
  if (await fn()) ++done[kind];
  else if (running()) failed.push(kind);
};

// One connection's work, by its place: the sizing Report, new viewers, or a viewer's exports.
async function connection(from, k) {
  if (k % 3 === 0) {
    const u = new SizingUser(from);
    if (!(await u.start())) { failed.push('sizing form'); return; }
    do await step('reports', () => u.report()); while (running());
  } else if (k % 3 === 1) {
    do await step('viewers', async () => { const v = new Viewer(port, from, null); v.until = Date.now() + stepMs; return v.start(); });
    while (running());
  } else {
    const v = new Viewer(port, from, null);
    v.until = Date.now() + stepMs * 4;
    await step('opened', () => openTemplate(v));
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
