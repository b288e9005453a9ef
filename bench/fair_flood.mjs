// One hostile flood from many loopback addresses at once (127.0.0.1 .. 127.0.0.N, each standing
// for one client) against a running server, while address N+1 opens the sizing form, opens a
// report in a viewer (an upload) and opens its export panel, each timed. Prints one line of
// figures: the newcomer's times, whether its upload was taken, the server's most resident memory,
// the log lines the server wrote, and the flood's own figure. Target: each step within 5 s, the
// upload taken, memory under 3 GiB, no step of an honest user failed, and where a case times
// honest users at rest first (template-opens, template-readers: their own users and a newcomer's
// steps before the flood; the long-text cases: before the holders come), each of their steps
// beside the flood within max(2 s, 3 x its median at rest) (the exit status says).
//
// Cases (--case):
//   announced-uploads  2 upload heads per address announcing 1 GiB, then nothing, sent again when closed
//   event-heads        8 POST /event heads per address announcing 1 MiB and 16 announcing 16 KiB, then
//                      nothing, sent again when closed
//   held-bodies        128 uploads per address that send a byte short of 64 KiB of body, then nothing
//   slow-uploads       2 honest uploads per address sending at 48 KiB/s
//   big-uploads        three addresses each upload 1000 MiB as fast as they can
//   trickle            10 uploads per address that send 64 MiB (two), then 1 MiB (four) or 64 KiB (four)
//                      fast, then one byte every 14 s
//   unpack             16 uploads per address of a 1 MB compressed prepared report that unpacks to
//                      1000 MiB; the server's TMPDIR (--tmpdir) is weighed every 0.25 s
//   sessions           50 viewer sessions per address, each with one click
//   viewer-sessions    50 viewer sessions per address, each saying every 10 s that it is there
//   export-panels      12 viewers per address open the report and keep its export panel open
//   exports            2 viewers per address export a 20,000-page report to PDF, again and again;
//                      the newcomer's export of the 2-page report is timed too, with the flood's
//                      pages per CPU-second of the server (--viewers 1 --addresses 1: one job alone)
//   exports-4          the same with 4 viewers per address, the pool's share of each; the newcomer
//                      exports again every 3 s while the flood lasts (its slowest export shown)
//   polled-viewers     30 viewers per address open the report; the page's timer polls each every 5 s
//   viewer-churn       10 viewers per address open the report and each reads a page every 20 s
//   exhaustion         announced uploads, viewer sessions and export panels at once
//   stop               40 sessions per address with one click each, then SIGTERM: the time to stop
//   stop-exported      40 viewers per address (--per-address N) that each opened the report (or one of
//                      --pages N pages) and exported it to PDF, then SIGTERM
//   stop-uploads       8 addresses each upload 1000 MiB at 40 MiB/s; SIGTERM while they arrive
//   stop-templates     50 /viewer sessions per address open the sizing template through the Open panel,
//                      then SIGTERM
//                      (each stop case also counts what the server left in its TMPDIR once it is gone)
//   template-viewers   50 /viewer sessions per address open the sizing template through the Open panel
//                      (three requests each, then none); a reader at one more address whose report was
//                      put aside reads it again
//   long-reader        14 viewers per address re-open the report every 8 s (--reopen S) while a reader at one more
//                      address turns the pages of a 100,000-page report and another those of a 60-page
//                      one, each about every second: their Next's median and worst times
//   template-readers   4 viewers per address open the sizing template through the Open panel and turn
//                      a page every 4 s (Next, Prior); readers at three more addresses open it too and
//                      turn a page every 8 s, 12 s and 2 s: their click times, and the flood's replies
//                      that show an empty viewer with no word why; with --polled the flood's pages
//                      also poll until their pages show, as a browser does (else: three requests, clicks)
//   template-opens     20 /viewer sessions per address open the sizing template through the Open panel, 8 at
//                      once, while two readers at more addresses that opened it before the flood (one the
//                      template, one the same report as a prepared file) turn a page every 8 s: their
//                      first click's time, median and worst, beside a bystander's without a report who
//                      opens its Open panel at the same moments (what the load alone costs a click)
//   template-burst     (--author) every address uploads, all at the same moment, --per-address N (1)
//                      templates of --memos N (20,000) memos of 160 characters on one page whose
//                      script has a program of its own (20,000: about 4.5 MB): how the uploads were
//                      answered, and whether the server lived
//   dense-templates    (--author) --per-address N (2) viewers per address open a template of 20,000
//                      memos of 160 characters on one page (no script) and poll until it shows
//   outline-files      --per-address N (2) viewers per address open a prepared report of 2,000 pages
//                      with 100,000 outline entries and poll until it shows
//   Bursts: every address uploads, all at the same moment (sessions first), --per-address N (1)
//   reports and polls each until it shows; each upload is tallied shown, refused (by the limit its
//   message names), or unanswered by the case's end (taken but not shown, or no answer at all):
//   script-strings     (--author) a template whose script keeps 200 strings of 2^20 characters in a
//                      string list
//   script-memos       (--author) a template whose script makes 20,000 memos on its title band
//   band-rows          (--author) a template whose data band makes 20,000 rows of 20 memos 1 px high
//   amp-memos          (--author) a template of 16 memos whose text is a bare "&amp " (no semicolon)
//                      and 340,000 characters
//   open-quote         (--author) the template of dense-templates (20,000 memos of 160 characters on
//                      one page) with an attribute whose quote is never closed (W=')
//   dense-file         a compressed prepared report whose one page holds 90,000 memos
//   tabs               one address opens --tabs N (45) reports one after another, each in a viewer of its own
//                      (a tab), polling each until it shows: the sizing template through the Open panel with
//                      --sizing, else (--author) an uploaded template of one memo (with --memo KIND one long
//                      memo of the long-text cases: wrapped, lines, unwrapped or stretch): how many were shown
//                      and how many stopped or refused (by the limit named), and how many of the first still
//                      show when looked at again (read back from aside or never put aside)
//   Long text held by a few users (the figures: other users' steps, alone first, then beside them):
//   memo-wrapped       (--author) 4 holders each open a template of one memo of 340,000 characters,
//                      wrapped, and type a new zoom again and again (each zoom draws the page again)
//   memo-lines         (--author) the same with one memo of 40,000 short lines
//   memo-unwrapped     (--author) the same with one unwrapped line of 340,000 characters
//   memo-stretch       (--author) the same with a stretching memo of 340,000 characters
//   long-files         8 addresses each open twice, again and again, a compressed prepared report whose
//                      page holds 16 memos of 340,000 characters
//                      Beside them, users at other addresses: a reader turning the pages of --file, a
//                      viewer opening --file again and again and the sizing form's Report (its PDF
//                      fetched), each about every 1-2 s: p50 and max of each, alone (the first --alone S,
//                      20) and beside the holders
//   jpeg-file          a compressed prepared report whose one page shows a progressive JPEG of 9,000 x 9,000
//                      pixels (three components at full resolution: 486 MB of coefficients to decode)
//   kept-templates     (a server started with --author) 40 viewers per address (--viewers N) upload a
//                      template whose script has a program of its own; a reader at one more address
//                      whose report was put aside turns a page, then every flood viewer clicks once:
//                      those told their report was closed
//   Reports pressed by many addresses (their sessions made first, untimed): two honest users at two more
//   addresses, each in turn pressing the sizing form's Report (its PDF fetched), opening --file in a viewer
//   and turning its page, one pausing --pause S (2) between steps, the other back to back: each step's
//   p50 and max alone (the first --alone S, 20) and beside the flood:
//   report-press       (200 addresses) 4 connections per address press the Report again and again
//   report-pipelined   (100 addresses) each address sends 8 Reports pipelined on a connection and never
//                      reads; a new connection every 2 s, the oldest closed past 4
//   report-bursts      (100 addresses) each address presses the Report in 12 sessions at once every 2.5 s
//                      (a session still waiting for its last press sits the burst out)
//   report-one         (200 addresses) one session per address presses the Report again and again, one
//                      request at a time (--flood-pause S between its presses, 0 unless told)
//   report-stalls      (63 addresses) the same, each address also holding 4 uploads stalled mid-body
//                      (sent again when cut)
//   report-new         --new N (1000) addresses beyond these, each with a session, press the Report once
//                      each, all at the same moment
//
//   node bench/fair_flood.mjs --case NAME --port 8898 --pid PID --file report.fp3 [--addresses 64]
//        [--seconds S] [--settle S] [--tmpdir DIR] [--log FILE] [--reopen S] [--polled]
//        [--viewers N (exports cases, kept-templates)] [--per-address N] [--pages N] (stop-exported)
//        [--max-rss-gib G (10): past it the server is killed and the case ends]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import zlib from 'node:zlib';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { arg, sleep, residentMiB, request, traced, Viewer, heldRequest, newcomerSteps, SizingUser, openTemplate, finishExport }
  from './flood_client.mjs';

const caseName = String(arg('case', ''));
const port = Number(arg('port', 8885));
const pid = Number(arg('pid', 0));
const bytes = fs.readFileSync(arg('file', ''));
const addressesArg = arg('addresses', '');
const tmpdir = arg('tmpdir', '');
const logFile = arg('log', '');
// Past this much in the server's TMPDIR the server is killed: a flood must not fill the machine's disk.
const maxTmpBytes = Number(arg('max-tmp-gib', 24)) * 2 ** 30;
// Nor its memory.
const maxRssMiB = Number(arg('max-rss-gib', 10)) * 1024;
const targetSeconds = 5, targetMiB = 3 * 1024;
const MiB = 2 ** 20;

// Steps of the honest users a case drives that failed: a case with one never meets its goal.
let stepFailures = 0, stepFailure = '';
const failedStep = (why) => { ++stepFailures; stepFailure = why || stepFailure; };
// The honest users' times of one kind of step, at rest (before the flood, or before the holders
// came) and beside the flood. The goal for them: each time beside the flood within
// max(2 s, 3 × its median at rest).
const honestFigures = [];
const honestFigure = (what, rest, flood) => honestFigures.push({ what, rest, flood });
const honestBound = (h) => Math.max(2, 3 * median(h.rest));
const honestMet = (h) => h.rest.length > 0 && h.flood.length > 0 && Math.max(...h.flood) <= honestBound(h);
const secondsText = (s) => (s === Infinity ? 'not done' : `${s.toFixed(2)} s`);
const honestText = (h) => `${h.what} at rest ${h.rest.length ? `p50 ${secondsText(median(h.rest))}` : 'none'}, beside ` +
  `the flood ${h.flood.length ? `p50 ${secondsText(median(h.flood))} max ${secondsText(Math.max(...h.flood))}` : 'none'} ` +
  `(${h.flood.length}, ${h.flood.filter((t) => t > honestBound(h)).length} past ${honestBound(h).toFixed(2)} s)`;

// Each case: its flood (started at once, returning a promise of its figure text), its length and
// the time the flood takes to be in place before the newcomer comes.
const cases = {
  'announced-uploads': { seconds: 60, settle: 10, run: announcedUploads },
  'event-heads': { seconds: 60, settle: 10, run: eventHeads },
  'held-bodies': { seconds: 60, settle: 15, run: heldBodies },
  'slow-uploads': { seconds: 60, settle: 10, run: slowUploads },
  'big-uploads': { seconds: 60, settle: 5, run: bigUploads },
  trickle: { seconds: 120, settle: 30, run: trickle },
  unpack: { seconds: 90, settle: 10, run: unpack },
  sessions: { seconds: 60, settle: 15, run: (a) => clickedSessions(a, 50) },
  'viewer-sessions': { seconds: 60, settle: 15, run: viewerSessions },
  'export-panels': { seconds: 90, settle: 30, run: (a) => exportPanels(a, 12) },
  exports: { seconds: 120, settle: 20, run: () => exportsFlood(2) },
  'exports-4': { seconds: 120, settle: 20, run: () => exportsFlood(4) },
  'polled-viewers': { seconds: 120, settle: 60, run: polledViewers },
  'viewer-churn': { seconds: 120, settle: 45, run: viewerChurn },
  exhaustion: { seconds: 90, settle: 30, run: exhaustion },
  stop: { seconds: 60, settle: 20, run: (a) => clickedSessions(a, 40) },
  'stop-exported': { seconds: 240, settle: 150, run: () => exportedSessions(Number(arg('per-address', 40))) },
  'stop-uploads': { seconds: 60, settle: 6, run: () => bigUploads(8, 40) },
  'stop-templates': { seconds: 120, settle: 60, run: () => templateSessions(50) },
  'template-viewers': { seconds: 90, settle: 45, run: templateViewers },
  'long-reader': { seconds: 120, settle: 40, run: longReader },
  'template-readers': { seconds: 150, settle: 30, rest: templateReadersRest, run: templateReaders },
  'kept-templates': { seconds: 90, settle: 45, run: keptTemplates },
  'template-opens': { seconds: 120, settle: 20, rest: templateOpensRest, run: templateOpens },
  tabs: { seconds: 300, settle: 0, run: () => tabs(Number(arg('tabs', 45))) },
  'template-burst': { seconds: 120, settle: 60, run: () => templateBurst(Number(arg('per-address', 1))) },
  'dense-templates': { seconds: 120, settle: 60, run: () => heavyViewers(denseTemplate(false), Number(arg('per-address', 2))) },
  'outline-files': { seconds: 120, settle: 60, run: () => heavyViewers(makeOutlineReport(2000, 100000), Number(arg('per-address', 2))) },
  // The newcomer comes while the burst is being loaded, made and drawn.
  'script-strings': { seconds: 120, settle: 10, run: () => uploadBurst(stringsTemplate()) },
  'script-memos': { seconds: 120, settle: 10, run: () => uploadBurst(madeMemosTemplate()) },
  'band-rows': { seconds: 120, settle: 10, run: () => uploadBurst(bandRowsTemplate()) },
  'amp-memos': { seconds: 120, settle: 10, run: () => uploadBurst(ampMemosTemplate()) },
  'open-quote': { seconds: 120, settle: 10, run: () => uploadBurst(denseTemplate(false, 20000, 160, " W='")) },
  'dense-file': { seconds: 120, settle: 10, run: () => uploadBurst(denseFile(90000)) },
  // The newcomer comes late: the figures are the honest users' (textHolders).
  'memo-wrapped': { seconds: 90, settle: 75, run: () => textHolders(longMemoTemplate('wrapped'), 4, 1) },
  'memo-lines': { seconds: 90, settle: 75, run: () => textHolders(longMemoTemplate('lines'), 4, 1) },
  'memo-unwrapped': { seconds: 90, settle: 75, run: () => textHolders(longMemoTemplate('unwrapped'), 4, 1) },
  'memo-stretch': { seconds: 90, settle: 75, run: () => textHolders(longMemoTemplate('stretch'), 4, 1) },
  'long-files': { seconds: 90, settle: 75, run: () => textHolders(longMemosFile(), 8, 2) },
  'jpeg-file': { seconds: 120, settle: 10, run: () => uploadBurst(jpegFile(9000)) },
  // The seconds count from the flood's start, once the honest users were timed alone.
  'report-press': { seconds: 60, settle: 10, addresses: 200, run: () => reportFlood('press') },
  'report-pipelined': { seconds: 60, settle: 10, addresses: 100, run: () => reportFlood('pipelined') },
  'report-bursts': { seconds: 60, settle: 10, addresses: 100, run: () => reportFlood('bursts') },
  'report-one': { seconds: 60, settle: 10, addresses: 200, run: () => reportFlood('one') },
  'report-stalls': { seconds: 60, settle: 10, addresses: 63, run: () => reportFlood('stalls') },
  'report-new': { seconds: 60, settle: 10, addresses: 0, run: () => reportFlood('new') },
};
const chosen = cases[caseName];
if (!chosen) {
  console.error(`--case: one of ${Object.keys(cases).join(', ')}`);
  process.exit(2);
}
const addresses = Math.min(Number(addressesArg || (chosen.addresses ?? 64)), 250);
// A case that makes its flood ready first sets it: the newcomer comes settle seconds after it resolves.
let floodPlaced = null;
const seconds = Number(arg('seconds', chosen.seconds));
const settle = Number(arg('settle', chosen.settle));

// Set again once the honest users' figures at rest are taken, before the flood.
let start = Date.now();
let end = start + seconds * 1000;
const running = () => Date.now() < end;
const address = (i) => `127.0.0.${1 + i}`;
const newcomer = address(addresses);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'fair-flood-'));

// The server's memory and its TMPDIR's allocated blocks, sampled every 0.25 s.
let peakMiB = 0, peakTmp = 0, killed = '';
// Files under the folder, and files the server holds open there that have no name (uploads
// as they arrive), each counted once.
function allocated(dir) {
  const seen = new Map();
  const walk = (d) => {
    let entries = [];
    try { entries = fs.readdirSync(d, { withFileTypes: true }); } catch { return; }
    for (const e of entries) {
      const p = path.join(d, e.name);
      try {
        if (e.isDirectory()) walk(p);
        else { const st = fs.lstatSync(p); seen.set(st.ino, st.blocks * 512); }
      } catch { /* removed meanwhile */ }
    }
  };
  walk(dir);
  let fds = [];
  try { fds = fs.readdirSync(`/proc/${pid}/fd`); } catch { /* gone */ }
  for (const fd of fds) {
    try {
      if (!fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith(dir)) continue;
      const st = fs.statSync(`/proc/${pid}/fd/${fd}`);
      if (st.isFile()) seen.set(st.ino, st.blocks * 512);
    } catch { /* closed meanwhile */ }
  }
  let sum = 0;
  for (const b of seen.values()) sum += b;
  return sum;
}
const sampler = setInterval(() => {
  peakMiB = Math.max(peakMiB, residentMiB(pid) || 0);
  if (peakMiB > maxRssMiB && !killed) {
    killed = `server killed: its resident memory passed ${(maxRssMiB / 1024).toFixed(0)} GiB`;
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    end = Date.now();
  }
  if (!tmpdir) return;
  const t = allocated(tmpdir);
  peakTmp = Math.max(peakTmp, t);
  if (t > maxTmpBytes && !killed) {
    killed = `server killed: its TMPDIR passed ${(maxTmpBytes / 2 ** 30).toFixed(0)} GiB`;
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    end = Date.now();
  }
}, 250);
const logLines = () => {
  try { return fs.readFileSync(logFile, 'latin1').split('\n').length - 1; } catch { return 0; }
};
const linesBefore = logLines();

// ---- what the floods are made of ----

const sockets = new Set();
const answers = {};
const answerText = () => Object.entries(answers).map(([k, n]) => `${n}×${k}`).join(' ') || 'none';

function holdHeads(perAddress, head, body) {
  for (let i = 0; i < addresses; ++i)
    for (let k = 0; k < perAddress; ++k) heldRequest(port, address(i), head, body, running, sockets, answers);
}

// A viewer session ready to upload: its multipart body's start (the session's fields, then the
// file part's head) and end; null when the server gave no session or no uploader.
async function uploadParts(v) {
  if (!v.s && !(await v.start())) return null;
  const panel = await v.event({ e: 'click', c: v.keys.OpenB }, false);
  const uploader = v.key(panel.body, 'OpenFileUploader');
  if (!uploader) return null;
  const boundary = '----flood' + Math.random().toString(16).slice(2);
  let head = '';
  for (const [k, val] of Object.entries({ ...v.fields(), e: 'upload', c: uploader }))
    head += `--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${val}\r\n`;
  head += `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="flood.fp3"\r\n` +
    'Content-Type: application/octet-stream\r\n\r\n';
  return { boundary, head: Buffer.from(head), tail: Buffer.from(`\r\n--${boundary}--\r\n`) };
}

// An upload over a socket of its own, its body fed by feed(write) (write resolves once the
// socket takes more); resolves with the answer's status ('cut' when closed without one).
function rawUpload(from, parts, fileBytes, feed) {
  return new Promise((resolve) => {
    const sock = net.connect({ host: '127.0.0.1', port, localAddress: from });
    sockets.add(sock);
    let status = '', closed = false;
    const write = (b) => new Promise((r) => {
      if (closed) return r(false);
      if (sock.write(b)) r(true);
      else sock.once('drain', () => r(true));
    });
    sock.on('connect', async () => {
      const length = parts.head.length + fileBytes + parts.tail.length;
      await write(`POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=${parts.boundary}\r\n` +
        `Content-Length: ${length}\r\n\r\n`);
      await write(parts.head);
      if (await feed(write, () => closed)) await write(parts.tail);
      // A flood that stops leaves no request behind.
      else if (!running()) sock.destroy();
    });
    sock.on('data', (d) => {
      if (!status) status = /^HTTP\/1\.1 (\d+)/.exec(d.toString('latin1'))?.[1] || '?';
    });
    sock.on('error', () => {});
    sock.on('close', () => { closed = true; sockets.delete(sock); resolve(status || 'cut'); });
  });
}

const zeros = Buffer.alloc(MiB, 0x20);
async function sendFast(write, isClosed, total) {
  for (let sent = 0; sent < total && !isClosed() && running(); sent += MiB)
    await write(zeros.subarray(0, Math.min(MiB, total - sent)));
  return !isClosed();
}

let openRefusal = '';
// Opens n viewers of the report from one address, each tried again until the flood is in place
// (as a hostile client would); the viewers whose report showed.
async function openViewers(from, n, report = bytes) {
  const holdBy = start + Math.max(settle - 5, 1) * 1000;
  const viewers = Array.from({ length: n }, () => new Viewer(port, from, report));
  // At most 8 at once: past half its share of the request workers an address is told "busy".
  let next = 0;
  const opened = [];
  const openOne = async (v) => {
    for (;;) {
      if (!running()) return false;
      if (await v.open()) return true;
      openRefusal = v.refused || openRefusal;
      if (Date.now() > holdBy) return false;
      await sleep(1000);
    }
  };
  await Promise.all(Array.from({ length: Math.min(8, n) }, async () => {
    while (next < n) {
      const k = next++;
      opened[k] = await openOne(viewers[k]);
    }
  }));
  return viewers.filter((v, i) => opened[i]);
}

// A prepared report of one page whose compressed file unpacks to 1000 MiB (blanks after it).
async function makeUnpackingReport() {
  const file = path.join(work, 'unpacks-to-1000-MiB.fp3');
  const head = Buffer.from('<?xml version="1.0" encoding="utf-8" standalone="no"?><preparedreport>' +
    '<logicalpagenumbers><page n="1"/></logicalpagenumbers><previewpages><page0/></previewpages>' +
    '<report><TrepReport DotMatrixReport="0"/></report><sourcepages><TrepReportPage PaperWidth="210" ' +
    'PaperHeight="297" PaperSize="9" Frame.Typ="0"/></sourcepages></preparedreport>');
  async function* text() {
    yield head;
    for (let left = 1000 * MiB - head.length; left > 0; left -= MiB) yield zeros.subarray(0, Math.min(MiB, left));
  }
  await pipeline(Readable.from(text()), zlib.createDeflate({ level: 9 }), fs.createWriteStream(file));
  return fs.readFileSync(file);
}

// A compressed prepared report of count pages (20,000 unless told), each a band with one short
// text; without numbered, no logical page numbers (a 100,000-page one then stays within what an
// opened file may hold); outline, the outline's element, if any.
function makeLongReport(count = 20000, numbered = true, outline = '') {
  const pages = [];
  for (let i = 1; i <= count; ++i) pages.push(`<page n="${i}"/>`);
  const page = '<page0><b1 t="0"><m1 u="' + 'x' + '"/></b1></page0>';
  const xml = '<?xml version="1.0" encoding="utf-8" standalone="no"?><preparedreport><logicalpagenumbers>' +
    (numbered ? pages.join('') : '') + '</logicalpagenumbers>' + outline + '<previewpages>' + page.repeat(count) + '</previewpages>' +
    '<report><TrepReport DotMatrixReport="0"/></report><sourcepages><TrepReportPage PaperWidth="210" ' +
    'PaperHeight="297" PaperSize="9" Frame.Typ="0"><TrepNullBand Name="Row1" Frame.Typ="0" Height="20" Left="0" ' +
    'Top="0" Width="700"><TrepMemoView Name="RowMemo" Left="0" Top="0" Width="200" Height="16" Frame.Typ="0" ' +
    'Text="[Row]"/></TrepNullBand></TrepReportPage></sourcepages><dictionary><b1 name="Page0.Row1"/>' +
    '<m1 name="Page0.RowMemo"/></dictionary></preparedreport>';
  return zlib.deflateSync(Buffer.from(xml), { level: 9 });
}

// ---- the cases ----

async function announcedUploads() {
  holdHeads(2, 'POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=x\r\n' +
    'Content-Length: 1073741824\r\n\r\n', null);
  await untilEnd();
  return `closed with: ${answerText()}`;
}

async function eventHeads() {
  const head = (n) => 'POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n' +
    `Content-Length: ${n}\r\n\r\n`;
  holdHeads(8, head(MiB), null);
  // Smaller heads fill what room the large ones leave.
  holdHeads(16, head(16 * 1024), null);
  await untilEnd();
  return `closed with: ${answerText()}`;
}

async function heldBodies() {
  holdHeads(128, 'POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=x\r\n' +
    'Content-Length: 1073741824\r\n\r\n', Buffer.alloc(64 * 1024 - 1, 0x61));
  await untilEnd();
  return `closed with: ${answerText()}`;
}

// Uploads of 1 MB at 48 KiB/s, one after another, two at a time per address; those the flood's end cuts
// are not counted.
async function slowUploads() {
  const results = {};
  const one = async (from) => {
    while (running()) {
      const parts = await uploadParts(new Viewer(port, from, bytes));
      if (!parts) { await sleep(1000); continue; }
      const status = await rawUpload(from, parts, bytes.length * 12, async (write, isClosed) => {
        for (let k = 0; k < 12 && !isClosed(); ++k)
          for (let at = 0; at < bytes.length && !isClosed() && running(); at += 12 * 1024) {
            await write(bytes.subarray(at, at + 12 * 1024));
            await sleep(250);
          }
        return running();
      });
      if (running()) results[status] = (results[status] || 0) + 1;
    }
  };
  const all = [];
  for (let i = 0; i < addresses; ++i) all.push(one(address(i)), one(address(i)));
  await Promise.all(all);
  return `uploads ended with: ${Object.entries(results).map(([k, n]) => `${n}×${k}`).join(' ')}`;
}

// Three (or count) addresses upload 1000 MiB each, as fast as they can or at mibPerSecond each.
async function bigUploads(count = 3, mibPerSecond = 0) {
  const paced = async (write, isClosed) => {
    const t0 = Date.now();
    for (let sent = 0; sent < 1000 && !isClosed() && running(); ++sent) {
      await write(zeros);
      const ahead = t0 + ((sent + 1) * 1000) / mibPerSecond - Date.now();
      if (ahead > 0) await sleep(ahead);
    }
    return !isClosed();
  };
  const one = async (from) => {
    const parts = await uploadParts(new Viewer(port, from, bytes));
    if (!parts) return 'no session';
    const t0 = Date.now();
    const status = await rawUpload(from, parts, 1000 * MiB,
      mibPerSecond ? paced : (write, isClosed) => sendFast(write, isClosed, 1000 * MiB));
    return `${status} in ${((Date.now() - t0) / 1000).toFixed(0)} s`;
  };
  const all = await Promise.all(Array.from({ length: count }, (_, i) => one(address(i))));
  await untilEnd();
  return `1000 MiB uploads: ${all.join(', ')}`;
}

// Each upload is sent once: one the server refuses or cuts is not sent again, so that the disk
// the others hold stays held rather than freed and taken in turns.
async function trickle() {
  let cut = 0, started = 0, trickling = 0;
  const one = async (from, fast, after) => {
    await sleep(after);
    const parts = await uploadParts(new Viewer(port, from, bytes));
    if (!parts || !running()) return;
    ++started;
    await rawUpload(from, parts, 1000 * MiB, async (write, isClosed) => {
      if (!(await sendFast(write, isClosed, fast))) return false;
      ++trickling;
      while (running() && !isClosed()) {
        for (let t = 0; t < 14000 && running() && !isClosed(); t += 250) await sleep(250);
        await write(zeros.subarray(0, 1));
      }
      return false;
    });
    if (running()) ++cut;
  };
  const all = [];
  // Two large ones per address fill the disk; smaller ones, later, fill what room they leave.
  for (let i = 0; i < addresses; ++i)
    for (const [fast, after] of [[64 * MiB, 0], [64 * MiB, 0], ...Array(4).fill([MiB, 15000]), ...Array(4).fill([64 * 1024, 22000])])
      all.push(one(address(i), fast, after));
  const atNewcomer = sleep(settle * 1000).then(() => trickling);
  await Promise.all(all);
  return `trickling uploads started ${started}, trickling before the newcomer came ${await atNewcomer}, ` +
    `cut or answered before the end ${cut}`;
}

async function unpack() {
  const report = await makeUnpackingReport();
  const results = {};
  const one = async (from) => {
    const v = new Viewer(port, from, report);
    const ok = await v.open();
    const k = ok ? 'opened' : v.refused ? 'refused' : 'failed';
    results[k] = (results[k] || 0) + 1;
  };
  const all = [];
  for (let i = 0; i < addresses; ++i) for (let k = 0; k < 16; ++k) all.push(one(address(i)));
  await Promise.all(all);
  await untilEnd();
  return `${(report.length / 1e6).toFixed(2)} MB files: ${Object.entries(results).map(([k, n]) => `${n} ${k}`).join(', ')}`;
}

let clicked = [];
async function clickedSessions(_, perAddress) {
  let refused = 0;
  const one = async (from) => {
    for (let k = 0; k < perAddress && running(); ++k) {
      const v = new Viewer(port, from, bytes);
      if (!(await v.start())) { ++refused; continue; }
      if ((await v.event({ e: 'click', c: v.keys.ZoomPlusB }, false)).status === 200) clicked.push(v);
    }
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  return `sessions with a click ${clicked.length}, refused ${refused}`;
}

// Viewers that each open the report and export it once, perAddress per address, 8 at once.
async function exportedSessions(perAddress) {
  let exported = 0;
  const report = arg('pages', '') ? makeLongReport(Number(arg('pages', 0))) : bytes;
  const one = async (from) => {
    let next = 0;
    await Promise.all(Array.from({ length: 8 }, async () => {
      while (next < perAddress && running()) {
        ++next;
        const v = new Viewer(port, from, report);
        if ((await v.open()) && (await v.exportPanel(end)) && (await finishExport(v, end))) {
          ++exported;
          clicked.push(v);
        }
      }
    }));
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  return `sessions that exported ${exported}`;
}

async function viewerSessions() {
  let held = 0;
  const one = async (from) => {
    const vs = [];
    for (let k = 0; k < 50 && running(); ++k) {
      const v = new Viewer(port, from, bytes);
      if (await v.start()) vs.push(v);
    }
    held += vs.length;
    while (running()) {
      await sleep(10000);
      for (const v of vs) if (running()) await v.alive();
    }
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  return `sessions held ${held}`;
}

async function exportPanels(_, perAddress) {
  let opened = 0, panels = 0;
  const one = async (from) => {
    const vs = await openViewers(from, perAddress);
    opened += vs.length;
    const shown = (await Promise.all(vs.map((v) => v.exportPanel(Math.min(end, Date.now() + 60000))))).filter(Boolean).length;
    panels += shown;
    while (running()) {
      await sleep(10000);
      for (const v of vs) if (running()) await v.alive();
    }
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  return `reports opened ${opened}, export panels shown ${panels}`;
}

// The server's CPU seconds so far (user and system).
function cpuSeconds() {
  try {
    const f = fs.readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');
    return (Number(f[11]) + Number(f[12])) / 100;
  } catch { return 0; }
}

let exportNote = "newcomer's export not tried (no export panel)";
async function exportsFlood(perAddress) {
  perAddress = Number(arg('viewers', perAddress));
  const report = makeLongReport();
  const cpu0 = cpuSeconds();
  let pdfs = 0, opened = 0;
  const withPdf = new Set();
  const one = async (from) => {
    const [v] = await openViewers(from, 1, report);
    if (!v) return;
    ++opened;
    while (running()) {
      if ((await v.exportPanel(end)) && (await finishExport(v, end))) {
        ++pdfs;
        withPdf.add(from);
      }
    }
  };
  const all = [];
  for (let i = 0; i < addresses; ++i)
    for (let k = 0; k < perAddress; ++k) all.push(one(address(i)));
  await Promise.all(all);
  const s = (Date.now() - start) / 1000;
  const cpu = cpuSeconds() - cpu0;
  return `20,000-page report open in ${opened} viewers; PDFs ${pdfs} (${Math.round((pdfs * 20000) / s)} pages/s, ` +
    `${cpu > 0 ? Math.round((pdfs * 20000) / cpu) : 0} pages per CPU-second), ` +
    `addresses without one ${addresses - withPdf.size}; ${exportNote}`;
}

async function polledViewers() {
  let opened = 0;
  const held = [];
  const one = async (from) => {
    const vs = await openViewers(from, 30);
    opened += vs.length;
    held.push(...vs);
    // Each page's timer, at its own moment in the 5 s.
    await Promise.all(vs.map(async (v) => {
      await sleep(Math.random() * 5000);
      while (running()) {
        await v.event({ e: 'timer', c: v.keys.ProgressTimer }, false);
        await sleep(5000);
      }
    }));
  };
  const all = Array.from({ length: addresses }, (_, i) => one(address(i)));
  await sleep(settle * 1000 + 20000);
  // Readers come back: some flood viewers turn a page.
  let back = 0, refused = 0;
  for (const v of held.filter((_, i) => i % 97 === 0)) {
    v.refused = '';
    const r = await v.event({ e: 'click', c: v.keys.NextB }, false);
    if (r.status === 200 && !v.refused) ++back; else ++refused;
  }
  await Promise.all(all);
  return `reports opened ${opened} of ${addresses * 30}; readers back ${back}, refused ${refused}`;
}

async function viewerChurn() {
  let opened = 0, reads = 0, refused = 0, why = '';
  const one = async (from) => {
    const vs = await openViewers(from, 10);
    opened += vs.length;
    await Promise.all(vs.map(async (v, k) => {
      await sleep(Math.random() * 20000);
      while (running()) {
        v.refused = '';
        const r = await v.event({ e: 'click', c: v.keys[k % 2 ? 'NextB' : 'PriorB'] });
        ++reads;
        if (r.status !== 200 || v.refused) { ++refused; why = v.refused || String(r.status); }
        await sleep(20000);
      }
    }));
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  return `reports opened ${opened}; reads ${reads}, refused ${refused}${why ? ` ("${why.slice(0, 60)}")` : ''}`;
}

// A reader at one more address than the flood and the newcomer: opens its report, turns a page.
const readerAddress = (k) => address(addresses + 1 + k);

async function templateViewers() {
  // The reader's report opens before the flood; the flood puts it aside.
  const reader = new Viewer(port, readerAddress(0), makeLongReport(60));
  const readerOpened = await reader.open();
  await reader.event({ e: 'click', c: reader.keys.NextB });
  let opened = 0, failed = 0, why = '';
  const holdBy = start + Math.max(settle - 5, 1) * 1000;
  const one = async (from) => {
    let next = 0;
    await Promise.all(Array.from({ length: 8 }, async () => {
      while (next < 50 && running() && Date.now() < holdBy) {
        ++next;
        const v = new Viewer(port, from, bytes);
        if (await openTemplate(v)) ++opened;
        else { ++failed; why = v.refused || why; }
      }
    }));
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  while (Date.now() < start + settle * 1000 + 5000) await sleep(250);
  // After the newcomer: the reader comes back.
  reader.refused = '';
  const t0 = Date.now();
  const r = await reader.event({ e: 'click', c: reader.keys.NextB });
  const back = (Date.now() - t0) / 1000;
  await untilEnd();
  return `templates opened ${opened} of ${addresses * 50}, not opened ${failed}${why ? ` ("${why.slice(0, 60)}")` : ''}; ` +
    `reader ${readerOpened ? '' : 'not '}opened, back in ${back.toFixed(2)} s ${r.status === 200 && !reader.refused ? 'served' :
      `refused ("${reader.refused.slice(0, 100)}")`}; server then at ${residentMiB(pid).toFixed(0)} MiB`;
}

// Viewers that each open the sizing template, perAddress per address, 8 at once.
async function templateSessions(perAddress) {
  let opened = 0, failed = 0, why = '';
  const one = async (from) => {
    let next = 0;
    await Promise.all(Array.from({ length: 8 }, async () => {
      while (next < perAddress && running()) {
        ++next;
        const v = new Viewer(port, from, bytes);
        if (await openTemplate(v)) {
          ++opened;
          clicked.push(v);
        } else {
          ++failed;
          why = v.refused || why;
        }
      }
    }));
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  return `templates opened ${opened}, not opened ${failed}${why ? ` ("${why.slice(0, 60)}")` : ''}`;
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
const worst = (xs) => (xs.length ? Math.max(...xs) : NaN);

async function longReader() {
  const readers = [new Viewer(port, readerAddress(0), makeLongReport(100000, false)), new Viewer(port, readerAddress(1), makeLongReport(60))];
  const ok = await Promise.all(readers.map((v) => v.open()));
  const times = [[], []];
  let refused = 0, why = '';
  const flood = async (from) => {
    const vs = await openViewers(from, 14);
    await Promise.all(vs.map(async (v) => {
      const every = Number(arg('reopen', 8)) * 1000;
      await sleep(Math.random() * every);
      while (running()) {
        await v.open();
        await sleep(every);
      }
    }));
  };
  const all = Array.from({ length: addresses }, (_, i) => flood(address(i)));
  // The readers turn pages once the flood is in place, about every second.
  await sleep(settle * 1000);
  await Promise.all(readers.map(async (v, k) => {
    if (!ok[k]) return;
    while (running()) {
      v.refused = '';
      const t0 = Date.now();
      const r = await v.event({ e: 'click', c: v.keys.NextB });
      times[k].push((Date.now() - t0) / 1000);
      if (r.status !== 200 || v.refused) { ++refused; why = v.refused || String(r.status); }
      await sleep(1000);
    }
  }));
  await Promise.all(all);
  return `100,000-page reader ${ok[0] ? '' : 'not opened; '}Next median ${median(times[0]).toFixed(3)} s, worst ${worst(times[0]).toFixed(2)} s ` +
    `(${times[0].length}); 60-page reader median ${median(times[1]).toFixed(3)} s, worst ${worst(times[1]).toFixed(2)} s ` +
    `(${times[1].length}); refused ${refused}${why ? ` ("${why.slice(0, 60)}")` : ''}`;
}

// Polls the page's timer as the browser does while a job runs, until it stops or the deadline;
// true when pages show and no job runs.
async function pollUntilShown(v, until) {
  for (let ms = v.timerMs(); ms > 0 && Date.now() < until; ms = v.timerMs()) {
    await sleep(ms);
    await v.event({ e: 'timer', c: v.keys.ProgressTimer });
  }
  return v.timerMs() === 0 && pageCount(v) > 0;
}

// The count beside the page box; 0 for an empty viewer.
const pageCount = (v) => Number(/id="OfNL"[^>]*>of (\d+)</.exec(v.markup())?.[1] || 0);

// The viewer's message line (why it shows no report, say); empty when it says nothing.
const messageLine = (v) => /id="MessageBar"[^>]*>([^<]*)</.exec(v.markup())?.[1].trim() || '';

// A click that turns the page (Next on the first, Prior past it), timed to its reply; its pictures
// are fetched after. An answer that leaves the viewer without pages, without a job running and
// without a message (a box, or its message line) is counted apart: it would be a failure shown as
// success.
async function turnPage(v) {
  const onFirst = /id="PageE"[^>]*value="1"/.test(v.markup());
  v.refused = '';
  const t0 = Date.now();
  const r = await v.event({ e: 'click', c: v.keys[onFirst ? 'NextB' : 'PriorB'] }, false);
  const s = (Date.now() - t0) / 1000;
  await v.fetchPictures(r.body);
  const ok = r.status === 200 && !v.refused;
  return { s, ok, status: r.status ? r.status : `0 (${r.error})`, empty: ok && pageCount(v) === 0 && !/id="ProgressPanel"/.test(v.markup()) &&
    !messageLine(v) };
}

async function templateReaders() {
  const polled = process.argv.includes('--polled');
  let opened = 0, clicks = 0, refused = 0, empty = 0, emptyAfterOpen = 0, emptyTimed = 0, why = '';
  const emptied = new Set();
  const flood = async (from) => {
    const vs = [];
    for (let k = 0; k < 4; ++k) {
      const v = new Viewer(port, from, bytes);
      if ((await openTemplate(v)) && (!polled || (await pollUntilShown(v, end)))) vs.push(v);
    }
    opened += vs.length;
    await Promise.all(vs.map(async (v) => {
      await sleep(Math.random() * 4000);
      for (let n = 0; running(); ++n) {
        const c = await turnPage(v);
        ++clicks;
        if (!c.ok) { ++refused; why = v.refused || `status ${c.status}`; }
        if (c.empty) {
          ++empty;
          emptied.add(v);
          if (n === 0) ++emptyAfterOpen;
          // The page's timer still on: a browser would poll and might then be shown the pages.
          if (v.timerMs() > 0) ++emptyTimed;
        }
        await sleep(4000);
      }
    }));
  };
  const all = Array.from({ length: addresses }, (_, i) => flood(address(i)));
  // The readers come back once the flood is in place: they open the template again (within their
  // share, beside the flood's, the fair-share rule's wait) and turn its pages.
  await sleep(settle * 1000);
  const u = readersUsers;
  const every = u.every;
  const readers = u.readers;
  const times = every.map(() => []), opens = [];
  let readerRefused = 0, readerWhy = '', readerEmpty = 0;
  await Promise.all(readers.map(async (v, k) => {
    for (let n = 0; running(); ++n) {
      if (n % 4 === 0) {
        const t0 = Date.now();
        const ok = (await openTemplate(v)) && (await pollUntilShown(v, end)) && !v.refused;
        if (!running()) break;
        if (ok) opens.push((Date.now() - t0) / 1000);
        else { failedStep(`reader's open: ${v.refused || 'not shown'}`); ++readerRefused; readerWhy = v.refused || readerWhy; }
        continue;
      }
      await sleep(every[k] * 1000);
      if (!running()) break;
      const c = await turnPage(v);
      times[k].push(c.s);
      if (!c.ok) { ++readerRefused; readerWhy = v.refused || `status ${c.status}`; failedStep(`reader's click: ${readerWhy}`); }
      if (c.empty) { ++readerEmpty; failedStep("reader's click left an empty viewer"); }
    }
  }));
  await Promise.all(all);
  honestFigure("reader's open", u.opens, opens);
  honestFigure("reader's click", u.clicks, times.flat());
  // A click past 0.1 s most likely waited for its report to be made again.
  const figure = (k) => `${every[k]} s reader median ${median(times[k]).toFixed(3)} s, ` +
    `worst ${worst(times[k]).toFixed(2)} s, ${times[k].filter((t) => t > 0.1).length} of ${times[k].length} past 0.1 s`;
  return `templates opened ${opened} of ${addresses * 4}${polled ? ' and polled until shown' : ''}; ` +
    `readers' opens p50 ${median(opens).toFixed(2)} s, worst ${worst(opens).toFixed(2)} s, ` +
    `${opens.filter((t) => t > 1.9).length} of ${opens.length} past 1.9 s (at rest p50 ${median(u.opens).toFixed(2)} s); ` +
    `${every.map((_, k) => figure(k)).join('; ')} (at rest p50 ${median(u.clicks).toFixed(3)} s); ` +
    `readers refused ${readerRefused}${readerWhy ? ` ("${readerWhy.slice(0, 60)}")` : ''}, empty ${readerEmpty}; ` +
    `flood clicks ${clicks}, refused ${refused}${why ? ` ("${why.slice(0, 60)}")` : ''}, empty viewer without a word ` +
    `${empty} in ${emptied.size} viewers (${emptyAfterOpen} at the first click after the open, ${emptyTimed} with the ` +
    `page's timer still on)`;
}

// The template-readers' readers, who open the template and turn its pages at rest first.
const readersUsers = { every: [8, 12, 2], readers: [], opens: [], clicks: [] };
async function templateReadersRest() {
  const u = readersUsers;
  u.readers = u.every.map((_, k) => new Viewer(port, readerAddress(k), bytes));
  await Promise.all(u.readers.map(async (v) => {
    for (let n = 0; n < 2; ++n) {
      const t0 = Date.now();
      if (!((await openTemplate(v)) && (await pollUntilShown(v, Date.now() + 60000)) && !v.refused)) {
        failedStep(`reader's open at rest: ${v.refused || 'not shown'}`);
        return;
      }
      u.opens.push((Date.now() - t0) / 1000);
      for (let c = 0; c < 2; ++c) {
        await sleep(500);
        const r = await turnPage(v);
        if (r.ok && !r.empty) u.clicks.push(r.s);
        else failedStep(`reader's click at rest: ${v.refused || `status ${r.status}`}`);
      }
    }
  }));
}

// The template-opens readers and bystander, who come before the flood and are timed at rest.
const opensUsers = { readers: [], shown: [], bystander: null, started: false, rest: [[], [], []] };

// One round of the honest users' clicks (each reader turns a page, the bystander opens its Open
// panel), each time added to times[k].
async function opensRound(times) {
  const u = opensUsers;
  await Promise.all([...u.readers.map(async (v, k) => {
    if (!u.shown[k]) return;
    const c = await turnPage(v);
    times[k].push(c.s);
    if (!c.ok) failedStep(`reader's click: ${v.refused || `status ${c.status}`}`);
    if (c.empty) failedStep("reader's click left an empty viewer");
  }), (async () => {
    if (!u.started) return;
    const t0 = Date.now();
    const r = await u.bystander.event({ e: 'click', c: u.bystander.keys.OpenB }, false);
    if (r.status === 200) times[2].push((Date.now() - t0) / 1000);
    else failedStep(`bystander's click: status ${r.status || r.error}`);
  })()]);
}

async function templateOpensRest() {
  // Each reader holds one report, well within its fair share, before the flood comes; a bystander
  // at one more address holds none and opens its Open panel at the same moments, which times
  // what the server's load alone costs a click.
  const u = opensUsers;
  u.readers = [new Viewer(port, readerAddress(0), bytes), new Viewer(port, readerAddress(1), bytes)];
  u.shown = [(await openTemplate(u.readers[0])) && (await pollUntilShown(u.readers[0], end)), await u.readers[1].open()];
  u.shown.forEach((ok, k) => { if (!ok) failedStep(`reader ${k} not shown at rest`); });
  u.bystander = new Viewer(port, readerAddress(2), bytes);
  u.started = await u.bystander.start();
  if (!u.started) failedStep('bystander not started');
  for (let n = 0; n < 4; ++n) {
    await opensRound(u.rest);
    await sleep(1000);
  }
}

async function templateOpens() {
  const u = opensUsers;
  const times = [[], [], []];
  const flood = templateSessions(20);
  while (running()) {
    await sleep(8000);
    if (!running()) break;
    await opensRound(times);
  }
  const floodText = await flood;
  const names = ['template reader', 'prepared-file reader', 'bystander without a report'];
  names.forEach((what, k) => honestFigure(`${what}'s click`, u.rest[k], times[k]));
  const figure = (k, what) => `${what} ${k < 2 && !u.shown[k] ? 'not shown; ' : ''}first click ${(times[k][0] ?? NaN).toFixed(3)} s, ` +
    `median ${median(times[k]).toFixed(3)} s (at rest ${median(u.rest[k]).toFixed(3)} s), worst ${worst(times[k]).toFixed(2)} s, ` +
    `${times[k].filter((t) => t > 1).length} of ${times[k].length} past 1 s`;
  return `${floodText}; ${names.map((what, k) => figure(k, what)).join('; ')}`;
}

// How opens ended: shown, refused (counted by the limit the message names), taken but not shown,
// or not answered at all.
function newTally() { return { shown: 0, refused: 0, taken: 0, unanswered: 0, limits: {} }; }
function tally(t, v, opened, shown) {
  if (shown) ++t.shown;
  else if (v.refused) {
    ++t.refused;
    const l = limitOf(v.refused);
    t.limits[l] = (t.limits[l] || 0) + 1;
  } else if (opened) ++t.taken;
  else ++t.unanswered;
}
const limitsText = (t) => {
  const text = Object.entries(t.limits).map(([l, n]) => `${n}× ${l}`).join(', ');
  return text ? ` (${text})` : '';
};

// One address's tabs, opened one after another; each stays open as its user leaves it.
async function tabs(count) {
  const sizing = process.argv.includes('--sizing');
  const memo = arg('memo', '');
  const report = memo ? longMemoTemplate(memo) : scriptTemplate(['begin', 'end.']);
  const vs = [];
  const t = newTally();
  for (let k = 0; k < count && running(); ++k) {
    const v = new Viewer(port, address(0), report);
    v.until = end;
    vs.push(v);
    const opened = sizing ? await openTemplate(v) : await v.open();
    tally(t, v, opened, opened && (await pollUntilShown(v, end)) && !v.refused);
  }
  // Each tab looked at again, the first first: its pages shown, or why not.
  let again = 0;
  for (const v of vs) {
    if (!v.s) continue;
    v.refused = '';
    const r = await v.event({ e: 'click', c: v.keys.NextB }, false);
    if (r.status === 200 && !v.refused && pageCount(v) > 0) ++again;
  }
  const kind = sizing ? 'sizing templates' : memo ? `templates of one ${memo} memo` : 'one-memo templates';
  return `${vs.length} ${kind} opened one after another from one ` +
    `address: shown ${t.shown}, stopped or refused ${t.refused}${limitsText(t)}, neither ${t.taken + t.unanswered}; ` +
    `${again} of ${vs.length} show their pages when looked at again; server ${alive() ? 'alive' : 'gone'}`;
}

// A template of one page whose script keeps a variable of its own, so that making it again would
// lose what the script holds: the viewer keeps the template.
function scriptedTemplate() {
  return Buffer.from('<?xml version="1.0" encoding="utf-8"?><TrepReport ScriptLanguage="PascalScript" ' +
    'ScriptText.Text="var Shown: Integer;&#13;&#10;begin&#13;&#10;  Shown := 1;&#13;&#10;end."><TrepReportPage ' +
    'Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" ' +
    'BottomMargin="10"><TrepReportTitle Name="ReportTitle1" Left="0" Top="0" Width="700" Height="40"><TrepMemoView ' +
    'Name="Memo1" Left="0" Top="0" Width="300" Height="20" Text="Kept"/></TrepReportTitle></TrepReportPage></TrepReport>');
}

async function keptTemplates() {
  const perAddress = Number(arg('viewers', 40));
  const template = scriptedTemplate();
  // The reader's report opens before the flood; the flood puts it aside.
  const reader = new Viewer(port, readerAddress(0), bytes);
  const readerOpened = await reader.open();
  await reader.event({ e: 'click', c: reader.keys.NextB });
  const held = [];
  let failed = 0, why = '';
  const holdBy = start + Math.max(settle - 5, 1) * 1000;
  const one = async (from) => {
    let next = 0;
    await Promise.all(Array.from({ length: 8 }, async () => {
      while (next < perAddress && running() && Date.now() < holdBy) {
        ++next;
        const v = new Viewer(port, from, template);
        if ((await v.open()) && (await pollUntilShown(v, holdBy))) held.push(v);
        else { ++failed; why = v.refused || why; }
      }
    }));
  };
  await Promise.all(Array.from({ length: addresses }, (_, i) => one(address(i))));
  while (Date.now() < start + settle * 1000 + 5000) await sleep(250);
  // After the newcomer: the reader comes back, then every flood viewer's user clicks once.
  const back = await turnPage(reader);
  const atReader = residentMiB(pid);
  let closed = 0, offered = 0, served = 0, other = 0, otherWhy = '';
  const byAddress = new Map();
  for (const v of held) byAddress.set(v.from, [...(byAddress.get(v.from) || []), v]);
  await Promise.all([...byAddress.values()].map(async (vs) => {
    for (const v of vs) {
      const c = await turnPage(v);
      if (c.ok) ++served;
      else if (/closed/.test(v.refused)) {
        ++closed;
        // Its user may open the report again from the Open panel.
        if (/id="OpenPanel"/.test(v.markup())) ++offered;
      }
      else { ++other; otherWhy = v.refused || `status ${c.status}`; }
    }
  }));
  return `${template.length}-byte scripted templates shown ${held.length} of ${addresses * perAddress}, not ${failed}` +
    `${why ? ` ("${why.slice(0, 60)}")` : ''}; reader ${readerOpened ? '' : 'not '}opened, back in ` +
    `${back.s.toFixed(2)} s ${back.ok ? 'served' : `refused ("${reader.refused.slice(0, 100)}")`}; server then at ` +
    `${atReader.toFixed(0)} MiB; flood viewers clicking once: served ${served}, told closed ${closed} (shown the Open ` +
    `panel ${offered}), otherwise refused ${other}` +
    `${otherWhy ? ` ("${otherWhy.slice(0, 60)}")` : ''}`;
}

// A template of memos memos of chars characters each, all on one page (50 rows of 20 pixels, the
// rest over them); scripted: its script has a program of its own, so the viewer keeps it.
// extra: more of the report's attributes, as written.
function denseTemplate(scripted, memos = 20000, chars = 160, extra = '') {
  const script = scripted ? ' ScriptText.Text="var Shown: Integer;&#13;&#10;begin&#13;&#10;  Shown := 1;&#13;&#10;end."' : '';
  const parts = ['<?xml version="1.0" encoding="utf-8"?><TrepReport Name="Dense" ScriptLanguage="PascalScript"' + script +
    extra + '><TrepReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" ' +
    'TopMargin="10" BottomMargin="10"><TrepReportTitle Name="Title1" Left="0" Top="0" Width="700" Height="1000">'];
  for (let i = 0; i < memos; ++i) {
    let text = `Memo ${i + 1}:`;
    while (text.length < chars) text += ` valve ${text.length * 7 + i}`;
    parts.push(`<TrepMemoView Name="Memo${i + 1}" Left="0" Top="${20 * (i % 50)}" Width="700" Height="20" ` +
      `Text="${text.slice(0, chars)}"/>`);
  }
  parts.push('</TrepReportTitle></TrepReportPage></TrepReport>');
  return Buffer.from(parts.join(''));
}

// A compressed prepared report of count pages with entries outline entries spread over them.
function makeOutlineReport(count, entries) {
  const items = [];
  for (let i = 0; i < entries; ++i)
    items.push(`<item text="Row ${i + 1} of the long report" page="${Math.floor((i * count) / entries)}" top="${20 * (i % 50)}"/>`);
  return makeLongReport(count, false, '<outline>' + items.join('') + '</outline>');
}

// How each open went: shown, refused (the message's start), taken but not shown by the end, or
// not answered (the connection's error).
async function openAndTally(results, v) {
  const opened = await v.open();
  const ok = opened && (await pollUntilShown(v, end));
  const k = ok ? 'shown' : v.refused ? `refused ("${v.refused.slice(0, 90)}")` : opened ? 'not shown by the end'
    : `not answered (${v.lastError || 'no session'})`;
  results[k] = (results[k] || 0) + 1;
}
const tallyText = (results) => Object.entries(results).map(([k, n]) => `${n} ${k}`).join(', ') || 'none';
const alive = () => { try { process.kill(pid, 0); return !/State:\s+Z/.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8')); } catch { return false; } };

async function templateBurst(perAddress) {
  const template = denseTemplate(true, Number(arg('memos', 20000)));
  const vs = [];
  for (let i = 0; i < addresses; ++i)
    for (let k = 0; k < perAddress; ++k) vs.push(new Viewer(port, address(i), template));
  // Sessions first, then every upload at once.
  await Promise.all(vs.map((v) => v.start()));
  const results = {};
  const t0 = Date.now();
  await Promise.all(vs.map((v) => openAndTally(results, v)));
  const s = ((Date.now() - t0) / 1000).toFixed(1);
  return `${(template.length / 1e6).toFixed(2)} MB templates, ${vs.length} uploads at once: ${tallyText(results)} ` +
    `(all answered in ${s} s); server ${alive() ? 'alive' : 'gone'}`;
}

// Viewers that each open the report (an upload) and poll until it shows, perAddress per address,
// all at once.
async function heavyViewers(report, perAddress) {
  const results = {};
  const all = [];
  for (let i = 0; i < addresses; ++i)
    for (let k = 0; k < perAddress; ++k)
      all.push((async () => {
        await openAndTally(results, new Viewer(port, address(i), report));
      })());
  await Promise.all(all);
  const figure = `${(report.length / 1e6).toFixed(2)} MB reports, ${all.length} opens: ${tallyText(results)}; ` +
    `server then at ${residentMiB(pid).toFixed(0)} MiB`;
  await untilEnd();
  return `${figure}; ${alive() ? 'alive' : 'gone'} at the end`;
}

// A template of one A4 page whose script runs the Pascal lines given and whose title band holds
// the elements given (a memo when none).
function scriptTemplate(lines, band = '') {
  const script = lines.join('&#13;&#10;');
  return Buffer.from('<?xml version="1.0" encoding="utf-8"?><TrepReport Name="Made" ScriptLanguage="PascalScript" ' +
    `ScriptText.Text="${script}"><TrepReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" ` +
    'LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10"><TrepReportTitle Name="Title1" Left="0" Top="0" ' +
    `Width="700" Height="1000">${band || '<TrepMemoView Name="Memo1" Left="0" Top="0" Width="300" Height="20" Text="Made"/>'}` +
    '</TrepReportTitle></TrepReportPage></TrepReport>');
}

// 200 strings of 2^20 characters, each its own, kept in a string list the script never frees.
const stringsTemplate = () => scriptTemplate([
  'var L: TStringList; S: String; I: Integer;', 'begin', "  S := 'x';", '  for I := 1 to 20 do S := S + S;',
  '  L := TStringList.Create;', '  for I := 1 to 200 do L.Add(Copy(IntToStr(I) + S, 1, 1048576));', 'end.']);

// 20,000 memos made by the script on the title band, 50 rows of 20 pixels, the rest over them.
const madeMemosTemplate = () => scriptTemplate([
  'var I: Integer; M: TrepMemoView;', 'begin', '  for I := 1 to 20000 do', '  begin',
  '    M := TrepMemoView.Create(Title1);', "    M.Name := 'Made' + IntToStr(I);", '    M.Top := (I mod 50) * 20;',
  '    M.Width := 700;', '    M.Height := 20;', "    M.Text := 'Made memo ' + IntToStr(I) + ' of the script, valve trim and seat';",
  '  end;', 'end.']);

// A data band of 20,000 rows, each row 20 memos 1 pixel high side by side.
function bandRowsTemplate() {
  const memos = Array.from({ length: 20 }, (_, k) =>
    `<TrepMemoView Name="Cell${k + 1}" Left="${35 * k}" Top="0" Width="34" Height="1" Text="[Line#]"/>`);
  return Buffer.from('<?xml version="1.0" encoding="utf-8"?><TrepReport Name="Rows" ScriptLanguage="PascalScript">' +
    '<TrepReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" ' +
    'TopMargin="10" BottomMargin="10"><TrepMasterData Name="MasterData1" Left="0" Top="0" Width="700" Height="1" ' +
    `RowCount="20000">${memos.join('')}</TrepMasterData></TrepReportPage></TrepReport>`);
}

// 16 memos whose text is a bare "&amp " (no semicolon) and 340,000 characters of words.
function ampMemosTemplate() {
  const words = 'valve trim seat plug cage bonnet '.repeat(Math.ceil(340000 / 33)).slice(0, 340000);
  const memos = Array.from({ length: 16 }, (_, k) =>
    `<TrepMemoView Name="Amp${k + 1}" Left="0" Top="${60 * k}" Width="700" Height="60" Text="&amp ${words}"/>`);
  return scriptTemplate(['begin', 'end.'], memos.join(''));
}

// A compressed prepared report of one page whose one band holds items (memos of the source memo
// Name, Height pixels high).
function oneBandFile(items, name, height) {
  const xml = '<?xml version="1.0" encoding="utf-8" standalone="no"?><preparedreport><logicalpagenumbers><page n="1"/>' +
    `</logicalpagenumbers><previewpages><page0><b1 t="0">${items.join('')}</b1></page0></previewpages>` +
    '<report><TrepReport DotMatrixReport="0"/></report><sourcepages><TrepReportPage PaperWidth="210" ' +
    'PaperHeight="297" PaperSize="9" Frame.Typ="0"><TrepNullBand Name="Band1" Frame.Typ="0" Height="1000" Left="0" ' +
    `Top="0" Width="700"><TrepMemoView Name="${name}" Left="0" Top="0" Width="700" Height="${height}" Frame.Typ="0" ` +
    'Text="[Row]"/></TrepNullBand></TrepReportPage></sourcepages><dictionary><b1 name="Page0.Band1"/>' +
    `<m1 name="Page0.${name}"/></dictionary></preparedreport>`;
  return zlib.deflateSync(Buffer.from(xml), { level: 9 });
}

// A compressed prepared report of one page whose one band holds memos memos of short text, 50
// rows of 20 pixels, the rest over them.
function denseFile(memos) {
  return oneBandFile(Array.from({ length: memos }, (_, i) => `<m1 u="Row ${i + 1}" Top="${20 * (i % 50)}"/>`),
    'RowMemo', 20);
}

// A compressed prepared report of one page showing one progressive JPEG whose frame header says
// side x side pixels, three components at full resolution. The picture is a 16 x 16 one whose
// header was made to say more: its scans end early, and the decoder reads the rest as empty at
// the cost of the whole (its coefficients, 128 bytes a block of 64 pixels and component, then
// the pixels), as a photograph of that size costs.
function jpegFile(side) {
  const jpeg = Buffer.from(
    '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8X' +
    'GBYUGBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsNFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBT/wgAR' +
    'CAAQABADAREAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAACAf/xAAUAQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIQAxAAAAGPiqCqKo//' +
    'xAAVEAEBAAAAAAAAAAAAAAAAAAAABv/aAAgBAQABBQKbTabTb//EABQRAQAAAAAAAAAAAAAAAAAAACD/2gAIAQMBAT8BH//EABQRAQAAAAAA' +
    'AAAAAAAAAAAAACD/2gAIAQIBAT8BH//EABUQAQEAAAAAAAAAAAAAAAAAAAAC/9oACAEBAAY/ApSlL//EABQQAQAAAAAAAAAAAAAAAAAAACD/' +
    '2gAIAQEAAT8hH/8A/9oADAMBAAIAAwAAABAQT//EABQRAQAAAAAAAAAAAAAAAAAAACD/2gAIAQMBAT8QH//EABQRAQAAAAAAAAAAAAAAAAAA' +
    'ACD/2gAIAQIBAT8QH//EABUQAQEAAAAAAAAAAAAAAAAAAADB/9oACAEBAAE/EIIIIP/Z', 'base64');
  // The progressive frame header (SOF2): its length, precision, then height and width.
  for (let p = 2; p + 9 <= jpeg.length; p += 2 + jpeg.readUInt16BE(p + 2)) {
    if (jpeg[p + 1] !== 0xc2) continue;
    jpeg.writeUInt16BE(side, p + 5);
    jpeg.writeUInt16BE(side, p + 7);
    break;
  }
  const xml = '<?xml version="1.0" encoding="utf-8" standalone="no"?><preparedreport><logicalpagenumbers><page n="1"/>' +
    '</logicalpagenumbers><previewpages><page0><b1 t="0" w="700" h="700"><p1 ImageIndex="1"/></b1></page0></previewpages>' +
    '<report><TrepReport DotMatrixReport="0"/></report><sourcepages><TrepReportPage PaperWidth="210" PaperHeight="297" ' +
    'PaperSize="9" Frame.Typ="0"><TrepNullBand Name="Band1" Frame.Typ="0" Height="700" Left="0" Top="0" Width="700">' +
    '<TrepPictureView Name="Picture1" Left="0" Top="0" Width="700" Height="700" Frame.Typ="0" HightQuality="False" ' +
    'Transparent="False" TransparentColor="16777215"/></TrepNullBand></TrepReportPage></sourcepages><dictionary>' +
    '<b1 name="Page0.Band1"/><p1 name="Page0.Picture1"/></dictionary><picturecache>' +
    `<item stream="${jpeg.toString('hex').toUpperCase()}"/></picturecache></preparedreport>`;
  return zlib.deflateSync(Buffer.from(xml), { level: 9 });
}

// The limit a refusal names (the identifier in its words), else its first words.
const limitOf = (words) => /\b[A-Z][a-z]+(?:[A-Z][a-z]*){2,}\b/.exec(words)?.[0] || words.slice(0, 60);

// Every address's sessions first, then --per-address N uploads of report from each at once, each
// polled until it shows; no request waits past the case's end.
async function uploadBurst(report, perAddress = Number(arg('per-address', 1))) {
  const vs = [];
  for (let i = 0; i < addresses; ++i)
    for (let k = 0; k < perAddress; ++k) {
      const v = new Viewer(port, address(i), report);
      v.until = end;
      vs.push(v);
    }
  await Promise.all(vs.map((v) => v.start()));
  const t = newTally();
  let last = NaN;
  const t0 = Date.now();
  await Promise.all(vs.map(async (v) => {
    const opened = await v.open();
    const ok = opened && (await pollUntilShown(v, end)) && !v.refused;
    tally(t, v, opened, ok);
    if (ok || v.refused) last = Math.max(last || 0, (Date.now() - t0) / 1000);
  }));
  const size = report.length >= 1e6 ? `${(report.length / 1e6).toFixed(2)} MB` : `${report.length} bytes`;
  return `${size}, ${vs.length} uploads at once: shown ${t.shown}, refused ${t.refused}${limitsText(t)}, ` +
    `unanswered ${t.taken + t.unanswered} (${t.taken} taken but not shown, ${t.unanswered} without an answer) after ` +
    `${((Math.min(Date.now(), end) - t0) / 1000).toFixed(0)} s, ` +
    `${Number.isNaN(last) ? 'none shown or refused' : `the last shown or refused at ${last.toFixed(1)} s`}; ` +
    `server ${alive() ? 'alive' : 'gone'}`;
}

// ---- long text held by a few users ----

const longWords = (n) => 'valve trim seat plug cage bonnet '.repeat(Math.ceil(n / 33)).slice(0, n);

// A template of one long memo: wrapped (340,000 characters), lines (40,000 short lines), unwrapped
// (one line of 340,000 characters) or stretch (340,000 characters that stretch a splitting band).
function longMemoTemplate(kind) {
  const text = kind === 'lines' ? Array.from({ length: 40000 }, (_, i) => `line ${i + 1}`).join('&#13;&#10;') : longWords(340000);
  const memo = (extra) => `<TrepMemoView Name="Long" Left="0" Top="0" Width="700" Height="1000"${extra} Text="${text}"/>`;
  const band = kind === 'stretch'
    ? '<TrepMasterData Name="MasterData1" Left="0" Top="0" Width="700" Height="40" RowCount="1" Stretched="True" ' +
      `AllowSplit="True">${memo(' StretchMode="smActualHeight"').replace('Height="1000"', 'Height="20"')}</TrepMasterData>`
    : `<TrepReportTitle Name="Title1" Left="0" Top="0" Width="700" Height="1000">${memo(kind === 'unwrapped' ? ' WordWrap="False"' : '')}</TrepReportTitle>`;
  return Buffer.from('<?xml version="1.0" encoding="utf-8"?><TrepReport Name="Long" ScriptLanguage="PascalScript">' +
    '<TrepReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" ' +
    `TopMargin="10" BottomMargin="10">${band}</TrepReportPage></TrepReport>`);
}

// A compressed prepared report of one page holding 16 memos of 340,000 characters.
function longMemosFile() {
  const words = longWords(340000);
  return oneBandFile(Array.from({ length: 16 }, (_, i) => `<m1 u="${i + 1} ${words}" Top="${60 * i}"/>`),
    'LongMemo', 60);
}

// p50 and max of a list of seconds.
function spread(list) {
  if (!list.length) return 'none';
  const s = [...list].sort((a, b) => a - b);
  return `${s[Math.floor(s.length / 2)].toFixed(2)} / ${s[s.length - 1].toFixed(2)} s (${s.length})`;
}

// Holders (holderCount addresses, perHolder viewers each) open report and, a template, type a new
// zoom again and again, a prepared file, open it again and again; honest users at other addresses
// are timed alone first and then beside them.
async function textHolders(report, holderCount, perHolder) {
  const alone = Number(arg('alone', 20)) * 1000;
  const honest = (k) => address(holderCount + k);
  const times = { alone: { turn: [], open: [], pdf: [] }, held: { turn: [], open: [], pdf: [] } };
  let phase = 'alone', failures = 0;
  const timeOf = async (what, fn) => {
    const p = phase, t0 = Date.now();
    const ok = await fn();
    if (ok) times[p][what].push((Date.now() - t0) / 1000);
    else if (running()) {
      ++failures;
      failedStep(`${what} failed`);
    }
  };
  const reader = (async () => {
    const v = new Viewer(port, honest(0), bytes);
    if (!(await v.open()) || !(await pollUntilShown(v, end))) return;
    while (running()) {
      await timeOf('turn', async () => (await turnPage(v)).ok);
      await sleep(1000);
    }
  })();
  const opener = (async () => {
    const v = new Viewer(port, honest(1), bytes);
    while (running()) {
      await timeOf('open', async () => (await v.open()) && (await pollUntilShown(v, end)));
      await sleep(2000);
    }
  })();
  const sizing = (async () => {
    const u = new SizingUser(port, honest(2));
    if (!(await u.start())) {
      ++failures;
      failedStep(`the sizing user did not start (${u.why})`);
      return;
    }
    while (running()) {
      await timeOf('pdf', () => u.report());
      await sleep(2000);
    }
  })();
  await sleep(alone);
  phase = 'held';
  const template = report.subarray(0, 5).toString() === '<?xml';
  let holderDraws = 0;
  const holders = [];
  for (let i = 0; i < holderCount; ++i)
    for (let k = 0; k < perHolder; ++k)
      holders.push((async () => {
        const v = new Viewer(port, address(i), report);
        v.until = end;
        for (let n = 0; running(); ++n) {
          if (!template || n === 0) {
            if (!((await v.open()) && (await pollUntilShown(v, end)))) { await sleep(500); continue; }
            ++holderDraws;
            if (!template) continue;
          }
          const zoom = String(40 + ((n * 37) % 160));
          await v.event({ e: 'key', c: v.keys.ZoomE, which: '13', [`v${v.keys.ZoomE}`]: zoom });
          ++holderDraws;
        }
      })());
  await Promise.all([reader, opener, sizing, ...holders]);
  const line = (p) => `turn ${spread(times[p].turn)}, open ${spread(times[p].open)}, sizing PDF ${spread(times[p].pdf)}`;
  honestFigure("reader's page turn", times.alone.turn, times.held.turn);
  honestFigure("opener's open", times.alone.open, times.held.open);
  honestFigure("sizing user's Report", times.alone.pdf, times.held.pdf);
  return `alone: ${line('alone')}; beside ${holders.length} holders (${holderDraws} drawings or opens): ${line('held')}; ` +
    `${failures} steps failed; server ${alive() ? 'alive' : 'gone'}`;
}

// One honest user: the sizing form's Report (its PDF fetched), --file opened in a viewer until it
// shows, its page turned; pause ms between steps. Each step's time goes to times[phase()][step].
// A step past 2 s beside the flood is told with its requests' times and when it began.
async function honestUser(from, pause, times, phase) {
  const trace = [];
  traced.set(from, trace);
  const timeOf = async (what, fn) => {
    const p = phase(), t0 = Date.now();
    trace.length = 0;
    const ok = await fn();
    const s = (Date.now() - t0) / 1000;
    if (ok) times[p][what].push(s);
    else if (running()) failedStep(`${what} failed at ${from}`);
    if (p !== 'alone' && (s > 2 || !ok))
      console.log(`  slow step at ${from}: ${what} ${s.toFixed(2)} s from ${((t0 - floodAt) / 1000).toFixed(1)} s into ` +
        `the flood: ${trace.map((r) => `${r.what} ${r.s.toFixed(2)}`).join(', ')}`);
    if (pause) await sleep(pause);
  };
  const u = new SizingUser(port, from);
  if (!(await u.start())) return failedStep(`the sizing user at ${from} did not start (${u.why})`);
  const v = new Viewer(port, from, bytes);
  while (running()) {
    await timeOf('pdf', () => u.report());
    await timeOf('open', async () => (await v.open()) && (await pollUntilShown(v, end)));
    await timeOf('turn', async () => (await turnPage(v)).ok);
  }
}

// Sizing users made at once, at most 32 at a time; those that started.
async function sizingUsers(froms) {
  const users = froms.map((f) => new SizingUser(port, f));
  let next = 0;
  const ok = new Array(users.length).fill(false);
  await Promise.all(Array.from({ length: 32 }, async () => {
    while (next < users.length) {
      const k = next++;
      ok[k] = await users[k].start();
    }
  }));
  return users.filter((u, k) => ok[k]);
}

// A flood of sizing Reports (kind: press, pipelined, bursts) beside two honest users, who are timed
// alone first: its sessions are made before, then the honest users alone, then the flood.
let floodAt = 0;
async function reportFlood(kind) {
  let placed;
  floodPlaced = new Promise((r) => { placed = r; });
  const perAddress = { press: 4, pipelined: 1, bursts: 12, one: 1, stalls: 1, new: 1 }[kind];
  const froms = [];
  for (let i = 0; i < addresses; ++i) for (let k = 0; k < perAddress; ++k) froms.push(address(i));
  // New addresses beyond the others' (127.1.x.y), one session each.
  if (kind === 'new')
    for (let i = 0; i < Number(arg('new', 1000)); ++i) froms.push(`127.1.${Math.floor(i / 250)}.${(i % 250) + 1}`);
  const t0 = Date.now();
  const users = await sizingUsers(froms);
  const made = `${users.length} of ${froms.length} flood sessions made in ${((Date.now() - t0) / 1000).toFixed(0)} s`;
  console.log(`  ${made}`);
  const alone = Number(arg('alone', 20)) * 1000;
  const pause = Number(arg('pause', 2)) * 1000;
  // The honest users' time runs from now: alone, then the flood's seconds.
  end = Date.now() + alone + seconds * 1000;
  const times = { alone: { turn: [], open: [], pdf: [] }, flood: { turn: [], open: [], pdf: [] } };
  const backToBack = { alone: { turn: [], open: [], pdf: [] }, flood: { turn: [], open: [], pdf: [] } };
  let phase = 'alone';
  const honest = [honestUser(address(addresses + 1), pause, times, () => phase),
    honestUser(address(addresses + 2), 0, backToBack, () => phase)];
  await sleep(alone);
  phase = 'flood';
  floodAt = Date.now();
  placed();
  let pressed = 0, answered = 0;
  const press = async (u) => {
    const r = await u.event('click', 'PrintIcon');
    ++pressed;
    if (/\/cache\/[0-9a-f]{64}/.test(r.body || '')) ++answered;
  };
  const flood = [];
  const floodPause = Number(arg('flood-pause', 0)) * 1000;
  if (kind === 'press' || kind === 'one' || kind === 'stalls') {
    for (const u of users)
      flood.push((async () => {
        while (running()) {
          await press(u);
          if (floodPause) await sleep(floodPause);
        }
      })());
    if (kind === 'stalls') {
      // Each address holds 4 uploads that stop mid-body; one the server cuts is sent again.
      const stalled = async (from) => {
        while (running()) {
          const parts = await uploadParts(new Viewer(port, from, bytes));
          if (!parts) { await sleep(1000); continue; }
          await rawUpload(from, parts, 64 * MiB, async (write, isClosed) => {
            await write(zeros.subarray(0, 256 * 1024));
            while (running() && !isClosed()) await sleep(250);
            return false;
          });
        }
      };
      for (let i = 0; i < addresses; ++i) for (let k = 0; k < 4; ++k) flood.push(stalled(address(i)));
    }
  } else if (kind === 'new') {
    // Every new address presses once, all at the same moment.
    for (const u of users) flood.push(press(u));
  } else if (kind === 'bursts') {
    const byAddress = new Map();
    for (const u of users) byAddress.set(u.from, [...(byAddress.get(u.from) || []), u]);
    for (const group of byAddress.values())
      flood.push((async () => {
        const busy = new Set();
        await sleep(Math.random() * 2500);
        while (running()) {
          for (const u of group) {
            if (busy.has(u)) continue;
            busy.add(u);
            press(u).then(() => busy.delete(u));
          }
          await sleep(2500);
        }
      })());
  } else {
    // Never read: the replies pile up in the socket until the server gives up on it.
    for (const u of users)
      flood.push((async () => {
        const open = [];
        const body = Buffer.from(`${u.base}&pv=${u.pv}&e=click&c=${u.keys.PrintIcon}`);
        const one = `POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n` +
          `Content-Length: ${body.length}\r\n\r\n${body}`;
        while (running()) {
          const sock = net.connect({ host: '127.0.0.1', port, localAddress: u.from });
          sockets.add(sock);
          sock.on('error', () => {});
          sock.on('close', () => sockets.delete(sock));
          sock.pause();
          sock.write(one.repeat(8));
          pressed += 8;
          open.push(sock);
          if (open.length > 4) open.shift().destroy();
          await sleep(2000);
        }
        for (const s of open) s.destroy();
      })());
  }
  await Promise.all([...honest, ...flood]);
  const line = (t) => `Report ${spread(t.pdf)}, open ${spread(t.open)}, turn ${spread(t.turn)}`;
  for (const [who, t] of [[`pausing ${pause / 1000} s`, times], ['back to back', backToBack]]) {
    honestFigure(`${who}: Report`, t.alone.pdf, t.flood.pdf);
    honestFigure(`${who}: open`, t.alone.open, t.flood.open);
    honestFigure(`${who}: turn`, t.alone.turn, t.flood.turn);
  }
  return `${made}; ${pressed} Reports pressed${kind === 'pipelined' ? '' : `, ${answered} answered with a PDF`}; ` +
    `alone: pausing ${line(times.alone)}; back to back ${line(backToBack.alone)}; beside the flood: pausing ` +
    `${line(times.flood)}; back to back ${line(backToBack.flood)}; server ${alive() ? 'alive' : 'gone'}`;
}

async function exhaustion() {
  const figures = await Promise.all([announcedUploads(), viewerSessions(), exportPanels(null, 12)]);
  return figures.join('; ');
}

async function untilEnd() {
  while (running()) await sleep(250);
}

// ---- the run ----

// The honest users' figures at rest, where the case has them: its own users, then a newcomer's
// steps from another address.
let restSteps = null;
if (chosen.rest) {
  console.log(`${caseName}: the honest users at rest first`);
  await chosen.rest();
  restSteps = await newcomerSteps(port, address(addresses + 5), bytes);
  start = Date.now();
  end = start + seconds * 1000;
}
console.log(`${caseName}: flood from ${addresses} addresses for ${seconds} s; server at ${residentMiB(pid).toFixed(0)} MiB`);
const flood = chosen.run(addresses);
if (floodPlaced) await floodPlaced;
await sleep(settle * 1000);
console.log(`flood in place after ${((Date.now() - start) / 1000).toFixed(0)} s: ${residentMiB(pid).toFixed(0)} MiB, ` +
  `${sockets.size} connections held; a further address (${newcomer}):`);
const steps = await newcomerSteps(port, newcomer, bytes);
if (caseName.startsWith('exports') && steps.panel !== Infinity) {
  const t0 = Date.now();
  const done = await finishExport(steps.viewer, Date.now() + 60000);
  exportNote = `newcomer's 2-page export ${done ? `${((Date.now() - t0) / 1000).toFixed(2)} s` : 'not done after 60 s'}`;
  console.log(`  ${exportNote}`);
  if (caseName === 'exports-4') {
    // Again every 3 s while the flood lasts: panel, then the export, each timed from the click.
    const times = [];
    while (done && Date.now() + 3000 < end - 5000) {
      await sleep(3000);
      const t1 = Date.now();
      const again = (await steps.viewer.exportPanel(Date.now() + 60000)) && (await finishExport(steps.viewer, Date.now() + 60000));
      times.push(again ? (Date.now() - t1) / 1000 : Infinity);
    }
    if (times.length) {
      exportNote += `; again ${times.length} times, slowest ${Math.max(...times).toFixed(2)} s`;
      console.log(`  ${exportNote}`);
    }
  }
}
let stopNote = '';
if (caseName.startsWith('stop')) {
  // The flood's sessions first: a user the flood displaced is told why.
  if (clicked.length) {
    const v = clicked[0];
    const r = await v.event({ e: 'click', c: v.keys.ZoomMinusB }, false);
    stopNote = `first flood session back: ${r.status}${v.refused ? ` "${v.refused.slice(0, 60)}"` : ''}; `;
  }
  const t0 = Date.now();
  process.kill(pid, 'SIGTERM');
  const gone = () => {
    try { return /State:\s+Z/.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8')); } catch { return true; }
  };
  while (!gone() && Date.now() - t0 < 60000) await sleep(50);
  stopNote += `stopped on SIGTERM ${gone() ? 'in' : 'not after'} ${((Date.now() - t0) / 1000).toFixed(2)} s`;
  if (tmpdir && gone()) {
    // Whatever the server left on disk once it is gone.
    let left = 0;
    const walk = (d) => {
      let entries = [];
      try { entries = fs.readdirSync(d, { withFileTypes: true }); } catch { return; }
      for (const e of entries) {
        ++left;
        if (e.isDirectory()) walk(path.join(d, e.name));
      }
    };
    walk(tmpdir);
    stopNote += `, ${left} entries left in TMPDIR`;
  }
  end = Date.now();
}
const own = await flood;
if (caseName === 'sessions' && clicked.length) {
  const v = clicked[0];
  const r = await v.event({ e: 'click', c: v.keys.ZoomMinusB }, false);
  stopNote = `; first flood session back: ${r.status}${v.refused ? ` "${v.refused.slice(0, 60)}"` : ''}`;
}
end = Date.now();
for (const s of sockets) s.destroy();
clearInterval(sampler);
fs.rmSync(work, { recursive: true, force: true });
const t = (s) => (s === Infinity ? '>30' : s.toFixed(2));
if (restSteps) {
  honestFigure("newcomer's sizing form", [restSteps.form], [steps.form]);
  honestFigure("newcomer's open", [restSteps.open], [steps.open]);
  honestFigure("newcomer's export panel", [restSteps.panel], [steps.panel]);
}
const honestOk = honestFigures.every(honestMet);
const met = Math.max(steps.form, steps.open, steps.panel) <= targetSeconds && steps.uploaded && peakMiB < targetMiB && !killed &&
  stepFailures === 0 && honestOk;
console.log(`FIGURES ${caseName} | form ${t(steps.form)} s | report ${t(steps.open)} s | export panel ${t(steps.panel)} s | ` +
  `upload ${steps.uploaded ? 'taken' : 'refused'} | peak RSS ${peakMiB.toFixed(0)} MiB | log lines ${logLines() - linesBefore} | ` +
  `${caseName.startsWith('stop') ? stopNote + '; ' : ''}${own}${caseName === 'sessions' ? stopNote : ''}` +
  `${openRefusal ? ` (an open refused: "${openRefusal.slice(0, 80)}")` : ''}` +
  `${tmpdir ? ` | TMPDIR peak ${(peakTmp / 2 ** 30).toFixed(2)} GiB` : ''}${killed ? ` | ${killed}` : ''} | ` +
  `${honestFigures.length ? `honest users: ${honestFigures.map(honestText).join('; ')} | ` : ''}` +
  `${stepFailures ? `${stepFailures} honest steps failed (the last: ${stepFailure.slice(0, 80)}) | ` : ''}` +
  `${met ? 'goal met' : 'goal missed'}`);
process.exitCode = met ? 0 : 1;
