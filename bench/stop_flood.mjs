// How long a server full of sessions takes to stop. Starts the server, opens sessions from many
// loopback addresses (half moved on to the sizing form by the start page's timer, half viewers, each
// with one click), then sends SIGTERM and times it until the process has ended. Target: under 5 s
// with about 2,600 sessions (the exit status says whether it is met).
//
//   node bench/stop_flood.mjs --server build/bench/webapp/ZentorApp --wwwroot wwwroot
//        [--port 0] [--sessions 2600] [--addresses 60] [--target-seconds 5]
import { spawn } from 'node:child_process';
import { arg, sleep, request, residentMiB } from './flood_client.mjs';

const server = arg('server', 'build/bench/webapp/ZentorApp');
const wwwroot = arg('wwwroot', 'wwwroot');
let port = Number(arg('port', 0));  // 0: any free port, read from the server's first line
const sessions = Number(arg('sessions', 2600));
const addresses = Number(arg('addresses', 60));
const targetSeconds = Number(arg('target-seconds', 5));

const child = spawn(server, ['--port', String(port), '--wwwroot', wwwroot], { stdio: ['ignore', 'pipe', 'inherit'] });
await new Promise((resolve) => {
  let out = '';
  child.stdout.on('data', (d) => {
    out += d;
    const running = /is running at http:\/\/[^:]+:(\d+)/.exec(out);
    if (running) {
      port = Number(running[1]);
      resolve();
    }
  });
});
// With --verbose the server's lines from the stop on, with the time since it.
let stopAt = 0;
child.stdout.on('data', (d) => {
  if (stopAt && process.argv.includes('--verbose'))
    for (const l of String(d).split('\n')) if (l) console.log(`+${((Date.now() - stopAt) / 1000).toFixed(2)} s ${l.slice(0, 160)}`);
});

// One session: its page, then the event its page sends first (the start page's timer, a click).
async function open(from, viewer) {
  const page = await request(port, from, 'GET', viewer ? '/viewer' : '/');
  const boot = /IW\.boot\(\{"s":"([0-9a-f]+)","fk":"([^"]+)"/.exec(page.body);
  if (!boot) return page.status;
  const key = viewer ? /id="NextB" data-k="(\d+)"/.exec(page.body) : /data-k="(\d+)"[^>]*data-timer=/.exec(page.body);
  const body = new URLSearchParams({ s: boot[1], fk: boot[2], w: '1280', h: '900', e: viewer ? 'click' : 'timer',
    c: key ? key[1] : '' }).toString();
  return (await request(port, from, 'POST', '/event', Buffer.from(body), 'application/x-www-form-urlencoded')).status;
}

const perAddress = Math.ceil(sessions / addresses);
let opened = 0;
const statuses = {};
await Promise.all(Array.from({ length: addresses }, async (_, a) => {
  const from = `127.0.${Math.floor(a / 250)}.${2 + (a % 250)}`;
  for (let i = 0; i < perAddress && a * perAddress + i < sessions; ++i) {
    const status = await open(from, i % 2 === 1);
    opened += status === 200 ? 1 : 0;
    statuses[status] = (statuses[status] || 0) + 1;
  }
}));
console.log(`replies ${JSON.stringify(statuses)}`);
console.log(`${opened} sessions open; server memory ${residentMiB(child.pid).toFixed(0)} MiB`);
console.log(`server pid ${child.pid}`);
await sleep(1000 * Number(arg('wait', 1)));
const t0 = stopAt = Date.now();
const ended = new Promise((resolve) => child.on('exit', resolve));
child.kill('SIGTERM');
await ended;
const seconds = (Date.now() - t0) / 1000;
console.log(`stopped in ${seconds.toFixed(2)} s (target: under ${targetSeconds} s)`);
process.exitCode = seconds < targetSeconds ? 0 : 1;
