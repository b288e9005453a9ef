// What heavy reports leave in the server's resident memory once closed, while light requests keep
// coming. Each round, --addresses N (8) addresses each open three heavy reports, one a viewer (a
// template of 6,000 rows of 20 memos, a template of one memo of 1,000,000 characters, a prepared
// report of 20,000 pages), wait until they show and close them (each viewer opens --file in its
// place; the same viewers every round). Beside them --pollers N (1) more addresses turn the pages of --file every --every ms
// (300), from before the first round to the end. Prints the resident memory at rest, just after
// each round and --settle s (40) later. Run against a server started for a report author:
//
//   ZentorApp --port 18910 --author &
//   node bench/closed_reports_polled.mjs --port 18910 --pid PID --file seed.fp3 [--rounds 4]
import fs from 'node:fs';
import zlib from 'node:zlib';
import { arg, sleep, residentMiB, Viewer } from './flood_client.mjs';

const port = Number(arg('port', 8885));
const pid = arg('pid', '');
const small = fs.readFileSync(arg('file', ''));
const addresses = Number(arg('addresses', 8));
const pollers = Number(arg('pollers', 1));
const every = Number(arg('every', 300));
const rounds = Number(arg('rounds', 4));
const settle = Number(arg('settle', 40));
const rss = () => residentMiB(pid).toFixed(0);

const page = '<TrepReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" ' +
  'RightMargin="10" TopMargin="10" BottomMargin="10">';
const template = (body) => Buffer.from('<?xml version="1.0" encoding="utf-8"?><TrepReport Name="Heavy" ' +
  `ScriptLanguage="PascalScript">${page}${body}</TrepReportPage></TrepReport>`);
const cells = Array.from({ length: 20 }, (_, k) =>
  `<TrepMemoView Name="Cell${k + 1}" Left="${35 * k}" Top="0" Width="34" Height="14" Text="[Line#]"/>`);
const rows = template(`<TrepMasterData Name="MasterData1" Left="0" Top="0" Width="700" Height="14" RowCount="6000">${cells.join('')}</TrepMasterData>`);
const words = 'valve trim seat plug cage bonnet '.repeat(Math.ceil(1000000 / 33)).slice(0, 1000000);
const memo = template('<TrepReportTitle Name="Title1" Left="0" Top="0" Width="700" Height="1000">' +
  `<TrepMemoView Name="Long" Left="0" Top="0" Width="700" Height="1000" Text="${words}"/></TrepReportTitle>`);
// 20,000 pages, each a band with one short text.
const pagesXml = '<?xml version="1.0" encoding="utf-8" standalone="no"?><preparedreport><logicalpagenumbers>' +
  Array.from({ length: 20000 }, (_, i) => `<page n="${i + 1}"/>`).join('') + '</logicalpagenumbers><previewpages>' +
  '<page0><b1 t="0"><m1 u="x"/></b1></page0>'.repeat(20000) + '</previewpages><report><TrepReport DotMatrixReport="0"/>' +
  '</report><sourcepages><TrepReportPage PaperWidth="210" PaperHeight="297" PaperSize="9" Frame.Typ="0"><TrepNullBand ' +
  'Name="Row1" Frame.Typ="0" Height="20" Left="0" Top="0" Width="700"><TrepMemoView Name="RowMemo" Left="0" Top="0" ' +
  'Width="200" Height="16" Frame.Typ="0" Text="[Row]"/></TrepNullBand></TrepReportPage></sourcepages><dictionary>' +
  '<b1 name="Page0.Row1"/><m1 name="Page0.RowMemo"/></dictionary></preparedreport>';
const pages = zlib.deflateSync(Buffer.from(pagesXml), { level: 9 });

const address = (i) => `127.0.${10 + Math.floor(i / 250)}.${1 + (i % 250)}`;

// The page's timer polls the job until the report shows (or is refused).
async function shown(v) {
  const until = Date.now() + 120000;
  while (v.timerMs() > 0 && Date.now() < until) {
    await sleep(200);
    await v.event({ e: 'timer', c: v.keys.ProgressTimer });
  }
  return !v.refused;
}

let polling = true;
let turns = 0, slowest = 0;
async function poller(from) {
  const v = new Viewer(port, from, small);
  if (!(await v.open()) || !(await shown(v))) return console.log(`poller ${from}: not shown (${v.refused || v.lastError})`);
  for (let k = 0; polling; ++k) {
    const t0 = Date.now();
    await v.event({ e: 'click', c: k % 2 ? v.keys.PriorB : v.keys.NextB });
    slowest = Math.max(slowest, Date.now() - t0);
    ++turns;
    await sleep(every);
  }
}

// Each address's three viewers, the same every round.
const viewers = Array.from({ length: addresses }, (_, a) => [rows, memo, pages].map(() => new Viewer(port, address(pollers + a))));

async function round(n) {
  const counts = { shown: 0, refused: 0 };
  let why = '';
  await Promise.all(viewers.flat().map(async (v, k) => {
    v.bytes = [rows, memo, pages][k % 3];
    if ((await v.open()) && (await shown(v))) ++counts.shown;
    else { ++counts.refused; why = v.refused || v.lastError || why; }
    // Closed: the viewer shows the small report in its place.
    v.bytes = small;
    await v.open();
  }));
  console.log(`round ${n}: ${counts.shown} heavy reports shown, ${counts.refused} not${why ? ` (${why.slice(0, 120)})` : ''}; ` +
    `just after: ${rss()} MiB; slowest page turn meanwhile ${slowest} ms`);
  slowest = 0;
  await sleep(settle * 1000);
  console.log(`round ${n}: after ${settle} s: ${rss()} MiB; slowest page turn meanwhile ${slowest} ms (${turns} turns in all)`);
  slowest = 0;
}

const polls = Array.from({ length: pollers }, (_, i) => poller(address(i)));
await sleep(5000);
console.log(`at rest, ${pollers} poller(s) turning pages: ${rss()} MiB`);
for (let n = 1; n <= rounds; ++n) await round(n);
polling = false;
await Promise.all(polls);
