// Many viewers at once against a running server: each opens a prepared report in a viewer session
// of its own and clicks through it (next, prior, last, first, zoom) for a while, fetching the
// pictures each reply names as a browser would. The clients come from several loopback addresses,
// so that the per-address shares do not refuse them. Prints the server's resident memory before,
// with every report open, after the clicks and a minute later. Target: 200 viewers of the 83 KB
// sizing report hold under 1.5 GiB after their clicks (the exit status says whether they do).
//
//   node bench/viewer_flood.mjs --port 8885 --pid PID --file report.fp3 [--sessions 200]
//        [--seconds 30] [--addresses 10] [--settle 60]
import http from 'node:http';
import fs from 'node:fs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const port = Number(arg('port', 8885));
const pid = arg('pid', '');
const file = arg('file', '');
const sessions = Number(arg('sessions', 200));
const seconds = Number(arg('seconds', 30));
const addresses = Number(arg('addresses', 10));
const settle = Number(arg('settle', 60));
const targetMiB = Number(arg('target-mib', 1536));
const bytes = fs.readFileSync(file);

function residentMiB() {
  if (!pid) return NaN;
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

function request(from, method, path, body, type) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, localAddress: from,
      headers: body ? { 'Content-Type': type, 'Content-Length': body.length } : {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', () => resolve({ status: 0, body: '' }));
    });
    req.on('error', () => resolve({ status: 0, body: '' }));
    if (body) req.write(body);
    req.end();
  });
}

class Viewer {
  constructor(from) { this.from = from; this.seen = new Set(); this.pv = '0'; this.refused = ''; }
  fields() { return { s: this.s, fk: this.fk, w: '1280', h: '900', ck: '', pv: this.pv }; }
  take(reply) {
    if (reply.status !== 200) return false;
    try {
      const r = JSON.parse(reply.body);
      this.s = r.s; this.fk = r.fk; if (r.pv !== undefined) this.pv = String(r.pv);
      if (r.alerts && r.alerts.length) this.refused = String(r.alerts[0]);
    } catch { return false; }
    return true;
  }
  async pictures(text) {
    for (const m of text.matchAll(/\/cache\/[0-9a-f]{16,}/g)) {
      if (this.seen.has(m[0])) continue;
      this.seen.add(m[0]);
      if ((await request(this.from, 'GET', m[0])).status === 200) ++pictures;
    }
  }
  async event(ev) {
    const body = new URLSearchParams({ ...this.fields(), ...ev }).toString();
    const reply = await request(this.from, 'POST', '/event', Buffer.from(body), 'application/x-www-form-urlencoded');
    if (this.take(reply)) await this.pictures(reply.body);
    return reply;
  }
  key(text, id) {
    const m = new RegExp(`id=\\\\"${id}\\\\" data-k=\\\\"(\\d+)`).exec(text);
    return m ? m[1] : null;
  }
  async open() {
    const page = await request(this.from, 'GET', '/viewer');
    const boot = /IW\.boot\(\{"s":"([0-9a-f]+)","fk":"([^"]+)"/.exec(page.body);
    if (!boot) return false;
    this.s = boot[1]; this.fk = boot[2];
    this.keys = {};
    for (const id of ['OpenB', 'NextB', 'PriorB', 'FirstB', 'LastB', 'ZoomPlusB', 'ZoomMinusB', 'ThumbB', 'OutlineB'])
      this.keys[id] = new RegExp(`id="${id}" data-k="(\\d+)"`).exec(page.body)?.[1];
    const panel = await this.event({ e: 'click', c: this.keys.OpenB });
    const uploader = this.key(panel.body, 'OpenFileUploader');
    if (!uploader) return false;
    const boundary = '----flood' + Math.random().toString(16).slice(2);
    const parts = [];
    const field = (k, v) => parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`));
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="seed.fp3"\r\n` +
      'Content-Type: application/octet-stream\r\n\r\n'), bytes, Buffer.from('\r\n'));
    for (const [k, v] of Object.entries({ ...this.fields(), e: 'upload', c: uploader })) field(k, v);
    parts.push(Buffer.from(`--${boundary}--\r\n`));
    const reply = await request(this.from, 'POST', '/upload', Buffer.concat(parts), `multipart/form-data; boundary=${boundary}`);
    if (!this.take(reply)) return false;
    await this.pictures(reply.body);
    return !this.refused;
  }
  async click(until) {
    const order = ['NextB', 'NextB', 'NextB', 'LastB', 'PriorB', 'ZoomPlusB', 'FirstB', 'ZoomMinusB', 'ThumbB', 'NextB', 'NextB', 'ThumbB', 'OutlineB', 'OutlineB'];
    let clicks = 0;
    while (Date.now() < until) {
      const id = order[clicks % order.length];
      if (!this.keys[id]) continue;
      const reply = await this.event({ e: 'click', c: this.keys[id] });
      if (reply.status !== 200) ++failed;
      ++clicks;
    }
    return clicks;
  }
}

let failed = 0, pictures = 0;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
console.log(`before: ${residentMiB().toFixed(0)} MiB`);
const viewers = Array.from({ length: sessions }, (_, i) => new Viewer(`127.0.0.${2 + (i % addresses)}`));
const opened = await Promise.all(viewers.map((v) => v.open()));
const refused = viewers.filter((v) => v.refused);
console.log(`opened ${opened.filter(Boolean).length} of ${sessions}; refused ${refused.length}` +
  (refused.length ? ` ("${refused[0].refused}")` : ''));
console.log(`open: ${residentMiB().toFixed(0)} MiB`);
const until = Date.now() + seconds * 1000;
const clicks = await Promise.all(viewers.map((v, i) => (opened[i] ? v.click(until) : 0)));
console.log(`clicks: ${clicks.reduce((a, b) => a + b, 0)}, failed ${failed}, pictures fetched ${pictures}`);
console.log(`after clicks: ${residentMiB().toFixed(0)} MiB`);
await sleep(settle * 1000);
const held = residentMiB();
console.log(`after ${settle} s: ${held.toFixed(0)} MiB (target: under ${targetMiB} MiB)`);
process.exitCode = held < targetMiB ? 0 : 1;
