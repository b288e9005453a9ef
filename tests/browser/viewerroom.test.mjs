// The report viewer when the reports open from one address take all the memory they may hold: a
// report put aside comes back as its user left it, its search panel open with its list and the
// hit chosen; a report whose script's state cannot wait on disk is closed, and its user is told
// why and what to do, in a message line whole at 1366 px and in a box the Enter ending a typed
// page number does not close unseen. The server runs for a report author (--author), so the test
// opens its own templates.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, formName } from './lib.mjs';
import { idle } from './form.mjs';
import { fixture, waitStatus, pagePicture, upload } from './viewerlib.mjs';

let server, browser;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await server?.stop(); });

// A one-page template whose script has a program of its own (so it cannot be made again and its
// template stays when its pages are put aside), weighed by its script's characters at over half
// of one address's share: two of them do not fit.
function heavyTemplate(name) {
  const comment = Array.from({ length: 11000 }, () => 'x'.repeat(100)).join('&#13;&#10;');
  return Buffer.from('<?xml version="1.0" encoding="utf-8"?><TrepReport Name="' + name + '" ScriptLanguage="PascalScript" ' +
    'ScriptText.Text="begin&#13;&#10;{' + comment + '}&#13;&#10;end."><TrepReportPage Name="Page1" PaperWidth="210" ' +
    'PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">' +
    '<TrepReportTitle Name="ReportTitle1" Left="0" Top="0" Width="700" Height="40"><TrepMemoView Name="Title" ' +
    'Left="0" Top="0" Width="300" Height="20" Text="' + name + '"/></TrepReportTitle></TrepReportPage></TrepReport>');
}

async function openViewer() {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  assert.equal(await formName(page), 'TrepPreviewForm');
  return { context, page };
}

const boxShown = (page) => page.$eval('#iwMessage', (b) => b.style.display === 'block').catch(() => false);
// The chosen entry of the search's list of hits, as "hit<page entry>".
const chosenHit = (page) => page.$eval('#trvFind', (t) => {
  const n = t.querySelector('li[data-tn][aria-selected=true]');
  const text = (e) => e?.querySelector(':scope > .iwNode')?.textContent ?? '';
  return n ? text(n) + '<' + text(n.parentElement.closest('li[data-tn]')) : '';
});

test('a report put aside comes back with its search; one closed says why and what to do', async () => {
  // The reader finds every "Row" of the short report and chooses the third hit.
  const reader = await openViewer();
  const a = reader.page;
  await upload(a, 'ShortReport.xml', await fixture('ShortReport.xml'));
  await waitStatus(a, 'Page 1 of 4');
  await pagePicture(a);
  await a.click('#FindB');
  await a.fill('#edtFind', 'Row');
  await a.check('#chkFindAll');
  await idle(a);
  await a.click('#btnFind');
  await a.waitForSelector('#trvFind li[data-tn] li[data-tn]');
  await idle(a);
  const hits = a.locator('#trvFind li[data-tn] li[data-tn] > .iwNode');
  assert.ok(await hits.count() >= 4, 'every row is a hit');
  await hits.nth(2).click();
  await idle(a);
  const chosen = await chosenHit(a);
  assert.ok(chosen, 'a hit is chosen');

  // Two scripted templates of the same address: the second leaves no room for the first and the
  // reader's report, which are put aside; the first, whose template cannot wait on disk, is closed.
  const heavy = [];
  for (const name of ['HeavyOne', 'HeavyTwo']) {
    const v = await openViewer();
    await upload(v.page, name + '.xml', heavyTemplate(name));
    await waitStatus(v.page, 'Page 1 of 1');
    await idle(v.page);
    heavy.push(v);
  }

  // The reader's next click, on another hit of the list it shows, reads the report back: the
  // panel is open as it was, the click shows that hit.
  await hits.nth(3).click();
  await idle(a);
  assert.ok(await a.isVisible('#SearchPanel'), 'the search panel is open');
  assert.equal(await a.inputValue('#edtFind'), 'Row');
  assert.ok(await a.isChecked('#chkFindAll'));
  assert.ok(await a.isVisible('#trvFind'), 'the list of hits shows');
  assert.ok(await hits.count() >= 4, 'with every hit');
  assert.notEqual(await chosenHit(a), chosen, 'the hit clicked is chosen');
  assert.ok(await a.isVisible('#FoundMark'), 'and marked on its page');
  assert.equal(await boxShown(a), false);

  // The first template's user types a page number and presses Enter: the keys bring the news to
  // the message line, what to do whole at this width; the Enter brings the box, which stays, and
  // the open panel.
  const b = heavy[0].page;
  await b.focus('#PageE');
  await b.keyboard.press('Control+A');
  await b.keyboard.type('1');
  await b.waitForFunction(() => /Report closed/.test(document.getElementById('MessageBar')?.textContent || ''));
  await idle(b);
  assert.equal(await boxShown(b), false, 'no box comes for a key typed');
  assert.equal(await b.isVisible('#OpenPanel'), false, 'nor a panel that takes the Enter');
  assert.equal(await b.evaluate(() => document.activeElement?.id), 'PageE');
  const line = await b.$eval('#MessageBar', (e) => {
    const r = e.getBoundingClientRect();
    return { text: e.textContent, whole: e.scrollWidth <= e.clientWidth && r.right <= window.innerWidth };
  });
  assert.match(line.text, /\(MaxOpenViewerReportBytesPerClient\)/);
  assert.match(line.text, /open it again from the Open panel\.$/);
  assert.ok(line.whole, `the message line is whole at 1366 px: ${line.text}`);
  await b.keyboard.press('Enter');
  await b.waitForFunction(() => document.getElementById('iwMessage')?.style.display === 'block');
  await idle(b);
  assert.ok(await boxShown(b), 'the box stays until it is closed');
  const told = await b.textContent('#iwMessage .iwMessageText');
  assert.match(told, /^Your report HeavyOne\.xml was closed/);
  assert.match(told, /MaxOpenViewerReportBytesPerClient/);
  assert.match(told, /Close a report viewer you no longer need, then open it again from the Open panel\.$/);
  await b.click('#iwMessage button');
  assert.ok(await b.isVisible('#OpenPanel'), 'the open panel is offered');

  for (const v of [reader, ...heavy]) await v.context.close();
});
