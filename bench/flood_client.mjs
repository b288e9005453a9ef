// What the HTTP floods share: a request from a chosen loopback address, the server's resident
// memory, a viewer session driven as its page would drive it (open a report through the Open
// panel's upload or the sizing template through the panel, click its buttons, export its PDF, fetch
// the pictures a reply names), and a sizing form's user who presses its Report.
import http from 'node:http';
import fs from 'node:fs';
import net from 'node:net';

export const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : dflt;
};

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function residentMiB(pid) {
  if (!pid) return NaN;
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
  } catch {
    return NaN;
  }
}

// The requests of the addresses traced (traced.set(from, [])): each one's start, time and path, so
// that a slow step can say which of its requests took the time.
export const traced = new Map();

// Each request ends within timeoutMs (status 0 then), so that no flood waits without bound; a
// request that got no answer says why (error).
export function request(port, from, method, path, body, type, timeoutMs = 60000) {
  const trace = traced.get(from);
  if (trace) {
    const t0 = Date.now();
    return untraced(port, from, method, path, body, type, timeoutMs).then((r) => {
      trace.push({ t0, s: (Date.now() - t0) / 1000, what: `${method} ${path.replace(/[0-9a-f]{16,}/, '…')}` +
        (path === '/event' && body ? ` ${/(?:^|&)e=(\w+)/.exec(body.toString())?.[1] || ''}` : '') });
      return r;
    });
  }
  return untraced(port, from, method, path, body, type, timeoutMs);
}

function untraced(port, from, method, path, body, type, timeoutMs) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, localAddress: from,
      headers: body ? { 'Content-Type': type, 'Content-Length': body.length } : {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', (e) => resolve({ status: 0, body: '', error: e.code || e.message }));
    });
    req.setTimeout(timeoutMs, () => req.destroy());
    req.on('error', (e) => resolve({ status: 0, body: '', error: e.code || e.message }));
    if (body) req.write(body);
    req.end();
  });
}

// A refusal's words, without its page's markup.
const words = (html) => html.replace(/<head>.*<\/head>/s, '').replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim();

export class Viewer {
  constructor(port, from, bytes) {
    this.port = port; this.from = from; this.bytes = bytes;
    this.seen = new Set(); this.pv = '0'; this.refused = ''; this.pictures = 0; this.parts = [];
    // Each request waits until this moment (a Date.now() value), however long: a flood that
    // ends leaves none behind. None: each request waits up to 60 s.
    this.until = 0;
  }
  waitMs() { return this.until ? Math.max(1, this.until - Date.now()) : 60000; }
  fields() { return { s: this.s, fk: this.fk, w: '1280', h: '900', ck: '', pv: this.pv }; }
  take(reply) {
    if (reply.status !== 200) return false;
    try {
      const r = JSON.parse(reply.body);
      this.s = r.s; this.fk = r.fk; if (r.pv !== undefined) this.pv = String(r.pv);
      // The page's markup as the browser puts it together: a part it holds already is named by
      // its place among the last reply's parts.
      if (r.parts) this.parts = r.parts.flatMap((p) => (typeof p === 'string' ? [p] : this.parts.slice(p[0], p[0] + p[1])));
      if (r.alerts && r.alerts.length) this.refused = String(r.alerts[0]);
    } catch { return false; }
    return true;
  }
  async fetchPictures(text) {
    for (const m of text.matchAll(/\/cache\/[0-9a-f]{16,}/g)) {
      if (this.seen.has(m[0])) continue;
      this.seen.add(m[0]);
      if ((await request(this.port, this.from, 'GET', m[0], null, null, this.waitMs())).status === 200) ++this.pictures;
    }
  }
  async event(ev, pictures = true) {
    const body = new URLSearchParams({ ...this.fields(), ...ev }).toString();
    const reply = await request(this.port, this.from, 'POST', '/event', Buffer.from(body), 'application/x-www-form-urlencoded',
      this.waitMs());
    if (this.take(reply) && pictures) await this.fetchPictures(reply.body);
    return reply;
  }
  // The page as shown after the last reply.
  markup() { return this.parts.join(''); }
  // The interval of the page's running timer (a job's progress is polled), 0 when none runs.
  timerMs() { return Number(new RegExp(`id="ProgressTimer"[^>]*data-timer="(\\d+)"`).exec(this.markup())?.[1] || 0); }
  key(text, id) {
    const m = new RegExp(`id=\\\\"${id}\\\\" data-k=\\\\"(\\d+)`).exec(text);
    return m ? m[1] : null;
  }
  // The viewer's page and its buttons' keys; false when the server would not start a session.
  async start() {
    const page = await request(this.port, this.from, 'GET', '/viewer', null, null, this.waitMs());
    const boot = /IW\.boot\(\{"s":"([0-9a-f]+)","fk":"([^"]+)"/.exec(page.body);
    if (!boot) {
      this.refused = `${page.status} ${words(page.body).slice(0, 100)}`;
      return false;
    }
    this.s = boot[1]; this.fk = boot[2];
    this.keys = {};
    for (const id of ['OpenB', 'NextB', 'PriorB', 'FirstB', 'LastB', 'ZoomPlusB', 'ZoomMinusB', 'ThumbB', 'OutlineB',
      'PdfB', 'ProgressTimer', 'ZoomE'])
      this.keys[id] = new RegExp(`id="${id}" data-k="(\\d+)"`).exec(page.body)?.[1];
    return true;
  }
  // Opens the report through the Open panel's upload; true when it shows.
  async open() {
    this.refused = '';
    if (!this.s && !(await this.start())) return false;
    const panel = await this.event({ e: 'click', c: this.keys.OpenB });
    // A reply carries only the parts that changed: a panel shown before names its uploader no more.
    const uploader = this.key(panel.body, 'OpenFileUploader') || this.uploader;
    if (!uploader) return false;
    this.uploader = uploader;
    const boundary = '----flood' + Math.random().toString(16).slice(2);
    const parts = [];
    const field = (k, v) => parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`));
    // The session's fields come first, as the page sends them: the server takes a body past its
    // first bytes only once they name an open session.
    for (const [k, v] of Object.entries({ ...this.fields(), e: 'upload', c: uploader })) field(k, v);
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="seed.fp3"\r\n` +
      'Content-Type: application/octet-stream\r\n\r\n'), this.bytes, Buffer.from('\r\n'));
    parts.push(Buffer.from(`--${boundary}--\r\n`));
    const reply = await request(this.port, this.from, 'POST', '/upload', Buffer.concat(parts),
      `multipart/form-data; boundary=${boundary}`, this.waitMs());
    if (!this.take(reply)) {
      if (reply.status) this.refused = `${reply.status} ${words(reply.body).slice(0, 100)}`;
      else this.lastError = reply.error;
      return false;
    }
    await this.fetchPictures(reply.body);
    return !this.refused;
  }
  // Opens the export panel: the export's job asks its options and the page's poll shows the
  // panel. True once a reply shows it; gives up at the deadline.
  async exportPanel(until) {
    this.refused = '';
    if (!this.keys?.PdfB) return false;
    let reply = await this.event({ e: 'click', c: this.keys.PdfB }, false);
    while (Date.now() < until) {
      if (reply.status === 200 && /id=\\"ExportPanel\\"[^>]*data-dialog/.test(reply.body)) {
        // The panel's OK comes with the panel's first showing.
        this.keys.ExportOKB = this.key(reply.body, 'ExportOKB') || this.keys.ExportOKB;
        return true;
      }
      await sleep(100);
      reply = await this.event({ e: 'timer', c: this.keys.ProgressTimer }, false);
    }
    return false;
  }
  // What a page showing a question sends every 15 s.
  alive() { return this.event({ e: 'alive' }, false); }
}

// A connection that sends a request's head (and the first bytes of its body, if any) and then
// nothing, opened again whenever the server closes it, until running() says stop. held counts
// the connections open now; answers counts the status codes the server closed them with.
export function heldRequest(port, from, head, body, running, held, answers) {
  if (!running()) return;
  const sock = net.connect({ host: '127.0.0.1', port, localAddress: from });
  held.add(sock);
  let status = '';
  sock.on('connect', () => { sock.write(head); if (body) sock.write(body); });
  sock.on('data', (d) => { if (!status) status = /^HTTP\/1\.1 (\d+)/.exec(d.toString('latin1'))?.[1] || '?'; });
  sock.on('error', () => {});
  sock.on('close', () => {
    held.delete(sock);
    if (answers) answers[status || 'cut'] = (answers[status || 'cut'] || 0) + 1;
    setTimeout(() => heldRequest(port, from, head, body, running, held, answers), 200);
  });
}

// A step as a user takes it: tried again (as a reload would) until it succeeds, for up to 30 s;
// prints the time until it did and returns it (Infinity when it never did).
export async function timed(what, fn) {
  const t0 = Date.now();
  let ok = false, tries = 0, why = '';
  while (!ok && Date.now() - t0 < 30000) {
    if (tries++) await sleep(500);
    [ok, why] = await fn();
  }
  const s = (Date.now() - t0) / 1000;
  console.log(`  ${what}: ${ok ? '' : 'not done after '}${s.toFixed(2)} s, ${tries} tries${why ? ` (last refusal: ${why})` : ''}`);
  return ok ? s : Infinity;
}

// What one more address's user does while a flood holds on: opens the sizing form, opens the
// report in a viewer (an upload) and that viewer's export panel, each timed. Returns the times
// (Infinity for a step never done), whether the upload was taken, and the viewer.
export async function newcomerSteps(port, from, bytes) {
  const form = await timed('sizing form', async () => {
    const r = await request(port, from, 'GET', '/', null, null, 30000);
    return [r.status === 200 && /IW\.boot/.test(r.body), r.status === 200 ? '' : `${r.status} ${words(r.body).slice(0, 100)}`];
  });
  let v;
  const open = await timed('report opened in the viewer', async () => {
    // Tried again in the same viewer once it has a session, as its user would click Open again.
    if (!v?.s) v = new Viewer(port, from, bytes);
    const ok = await v.open();
    return [ok, ok ? '' : v.refused || (v.s ? 'no upload' : 'no viewer session')];
  });
  const panel = await timed('export panel shown', async () => [await v.exportPanel(Date.now() + 30000), '']);
  return { form, open, panel, uploaded: open !== Infinity, viewer: v };
}

// Opens the sizing template in viewer v through the Open panel: three requests (the page, Open,
// the panel's Open with the template chosen) and no poll for the pages; true when not refused.
export async function openTemplate(v) {
  v.refused = '';
  if (!v.s && !(await v.start())) return false;
  const panel = await v.event({ e: 'click', c: v.keys.OpenB }, false);
  v.sourceKey = v.key(panel.body, 'SourceCB') || v.sourceKey;
  v.openKey = v.key(panel.body, 'OpenSourceB') || v.openKey;
  if (!v.sourceKey || !v.openKey) return false;
  const reply = await v.event({ e: 'click', c: v.openKey, [`v${v.sourceKey}`]: '1' }, false);
  return reply.status === 200 && !v.refused;
}

// Clicks the export panel's OK and follows the page's polls until the PDF is offered and fetched
// (its download waits up to waitMs); true when it came.
export async function finishExport(v, until, waitMs = 60000) {
  let reply = await v.event({ e: 'click', c: v.keys.ExportOKB }, false);
  while (Date.now() < until) {
    const m = reply.status === 200 && /"download":"([^"]+)"/.exec(reply.body);
    if (m) return (await request(v.port, v.from, 'GET', m[1].replace(/\\\//g, '/'), null, null, waitMs)).status === 200;
    await sleep(200);
    reply = await v.event({ e: 'timer', c: v.keys.ProgressTimer }, false);
  }
  return false;
}

// The sizing form of one user, calculated, whose Report gives a PDF. It comes to the form as a
// browser does: the start page first, then a product's button. Each request waits up to waitMs;
// why says where a start that failed stopped.
const keysOf = (markup) => Object.fromEntries([...markup.matchAll(/id="(\w+)" data-k="(\d+)"/g)].map((k) => [k[1], k[2]]));
export class SizingUser {
  constructor(port, from, waitMs = 60000) { this.port = port; this.from = from; this.waitMs = waitMs; this.pv = '0'; this.why = ''; }
  async event(e, c, extra = '') {
    const body = `${this.base}&pv=${this.pv}&e=${e}&c=${this.keys[c]}${extra}`;
    const r = await request(this.port, this.from, 'POST', '/event', Buffer.from(body), 'application/x-www-form-urlencoded',
      this.waitMs);
    try { const j = JSON.parse(r.body); if (j.pv !== undefined) this.pv = String(j.pv); } catch { /* not JSON */ }
    return r;
  }
  async start() {
    const r = await request(this.port, this.from, 'GET', '/', null, null, this.waitMs);
    const m = /"s":"([0-9a-f]{64})","fk":"(\d+)"/.exec(r.body || '');
    if (!m) { this.why = `start page: ${r.status || r.error}`; return false; }
    this.base = `s=${m[1]}&fk=${m[2]}&w=1280`;
    this.keys = keysOf(r.body);
    if (!this.keys.CalcButton) {
      // The start page: its first product's button leads to the sizing form (the reply is the form).
      if (!this.keys.VXimage) { this.why = 'neither the start page nor the sizing form'; return false; }
      const f = await this.event('click', 'VXimage');
      let j = null;
      try { j = JSON.parse(f.body); } catch { /* not JSON */ }
      const markup = j && (j.parts ? j.parts.filter((p) => typeof p === 'string').join('') : j.html || '');
      if (!markup) { this.why = `product button: ${f.status || f.error}`; return false; }
      this.base = `s=${j.s}&fk=${j.fk}&w=1280`;
      this.keys = keysOf(markup);
      if (!this.keys.CalcButton) { this.why = 'the product button did not lead to the sizing form'; return false; }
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
    const ok = c.status === 200 && /28\.28/.test(c.body);
    if (!ok) this.why = `Calculate: ${c.status || c.error}`;
    return ok;
  }
  // Report pressed and its PDF fetched: true when a PDF came.
  async report() {
    const r = await this.event('click', 'PrintIcon');
    const m = /\/cache\/[0-9a-f]{64}/.exec(r.body || '');
    if (!m) return false;
    const pdf = await request(this.port, this.from, 'GET', m[0], null, null, this.waitMs);
    return pdf.status === 200 && String(pdf.body).startsWith('%PDF-');
  }
}
