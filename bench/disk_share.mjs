// The disk one address's uploads take: Count viewers of one address open, all at once, a compressed
// prepared report that unpacks to far more than it weighs (made here: the seed's pages, then
// blanks up to --unpacked MiB). While they run, the allocated blocks of every file under the
// server's temporary folder are summed every 0.25 s; the peak must stay within the address's
// disk share (--share-mib, 2 GiB) and a small margin for the other files (the exit status says).
//
//   node bench/disk_share.mjs --port 8885 --tmpdir DIR --file seed.fp3 [--count 16]
//        [--unpacked 1000] [--share-mib 2048] [--from 127.0.0.2]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { arg, sleep, Viewer } from './flood_client.mjs';

const port = Number(arg('port', 8885));
const tmpdir = arg('tmpdir', '');
const file = arg('file', '');
const count = Number(arg('count', 16));
const unpackedMiB = Number(arg('unpacked', 1000));
const shareMiB = Number(arg('share-mib', 2048));
const from = arg('from', '127.0.0.2');
// Files of other kinds (the file cache's pages, pictures) besides the unpacked copies.
const marginMiB = 64;

// The seed's text, then blanks: deflate makes about a thousandth of them.
function bigReport() {
  const seed = fs.readFileSync(file);
  const end = seed.lastIndexOf('</preparedreport>');
  const head = seed.subarray(0, end);
  const tail = seed.subarray(end);
  const deflate = zlib.createDeflate({ level: 9 });
  const out = [];
  deflate.on('data', (c) => out.push(c));
  const done = new Promise((r) => deflate.on('end', r));
  deflate.write(head);
  const blanks = Buffer.alloc(1 << 20, 0x20);
  for (let i = 0; i < unpackedMiB; ++i) deflate.write(blanks);
  deflate.end(tail);
  return done.then(() => Buffer.concat(out));
}

function allocatedBytes(dir) {
  let sum = 0;
  let entries = [];
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return 0;
  }
  for (const e of entries) {
    const p = path.join(dir, e.name);
    try {
      if (e.isDirectory()) sum += allocatedBytes(p);
      else sum += fs.lstatSync(p).blocks * 512;
    } catch {
      // gone meanwhile
    }
  }
  return sum;
}

const bytes = await bigReport();
console.log(`report: ${(bytes.length / 1024).toFixed(0)} KB compressed, ${unpackedMiB} MiB unpacked`);
let peak = 0;
let sampling = true;
const sampler = (async () => {
  while (sampling) {
    peak = Math.max(peak, allocatedBytes(tmpdir));
    await sleep(250);
  }
})();
const viewers = Array.from({ length: count }, () => new Viewer(port, from, bytes));
const opened = await Promise.all(viewers.map((v) => v.open()));
sampling = false;
await sampler;
const refused = viewers.filter((v) => v.refused);
console.log(`opened ${opened.filter(Boolean).length} of ${count}; refused ${refused.length}` +
  (refused.length ? ` ("${refused[0].refused.slice(0, 160)}")` : ''));
const peakMiB = peak / 1048576;
console.log(`peak of the temporary folder: ${peakMiB.toFixed(0)} MiB (share ${shareMiB} MiB)`);
process.exitCode = peakMiB <= shareMiB + marginMiB ? 0 : 1;
