// What closed reports leave in the server's resident memory. One address opens, one tab after
// another, a template whose script keeps about --mib MiB in a list of strings; past its share the
// older tabs' reports are closed (what their script keeps cannot wait on disk). Prints the server's
// resident memory at the start, after each tab, just after the last and --settle seconds later,
// when one such report is open. Run against a server started for a report author:
//
//   ZentorApp --port 18909 --author &
//   node bench/closed_tabs_memory.mjs --port 18909 --pid PID [--tabs 8] [--mib 100] [--settle 30]
import { arg, sleep, residentMiB, Viewer } from './flood_client.mjs';

const port = Number(arg('port', 8885));
const pid = arg('pid', '');
const tabs = Number(arg('tabs', 8));
const mib = Number(arg('mib', 100));
const settle = Number(arg('settle', 30));
const from = arg('from', '127.0.0.2');
const rss = () => residentMiB(pid).toFixed(0);

// Strings of 2^20 characters (a byte each), as many as make the MiB asked.
const code = ['var L: TStringList; S: String; I: Integer;', 'begin', "  S := 'x';", '  for I := 1 to 20 do S := S + S;',
  '  L := TStringList.Create;', `  for I := 1 to ${Math.max(1, Math.round(mib))} do L.Add(S + IntToStr(I));`, 'end.'];
const template = Buffer.from('<?xml version="1.0" encoding="utf-8"?><TrepReport Name="Keeps" ScriptLanguage="PascalScript" ' +
  `ScriptText.Text="${code.join('&#13;&#10;')}"><TrepReportPage Name="Page1" PaperWidth="210" PaperHeight="297" ` +
  'PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10"><TrepReportTitle Name="Title1" ' +
  'Left="0" Top="0" Width="700" Height="40"><TrepMemoView Name="TitleMemo" Left="0" Top="0" Width="300" Height="20" ' +
  'Text="Keeps"/></TrepReportTitle></TrepReportPage></TrepReport>');

// The page's timer polls the job until the report shows (or is refused).
async function settled(v) {
  const until = Date.now() + 120000;
  while (v.timerMs() > 0 && Date.now() < until) {
    await sleep(200);
    await v.event({ e: 'timer', c: v.keys.ProgressTimer });
  }
}

console.log(`start: ${rss()} MiB`);
const opened = [];
for (let i = 0; i < tabs; ++i) {
  const v = new Viewer(port, from, template);
  const ok = await v.open();
  await settled(v);
  opened.push(v);
  console.log(`tab ${i + 1}: ${ok ? 'shown' : `not shown (${v.refused || v.lastError})`}, ${rss()} MiB`);
}
// The older tabs say why their reports went at their next poll.
let told = 0;
for (const v of opened.slice(0, -1)) {
  const reply = await v.event({ e: 'timer', c: v.keys.ProgressTimer });
  if (/closed/i.test(reply.body)) ++told;
}
console.log(`older tabs told their report was closed: ${told} of ${tabs - 1}`);
console.log(`just after: ${rss()} MiB`);
await sleep(settle * 1000);
console.log(`after ${settle} s: ${rss()} MiB`);
