// The report viewer's tabs, search, splitters, page settings and progress as a user meets them:
// a detail tab switched to and closed (the server serves on), the first tab named after the file,
// Find going on from hit to hit (Enter, F3) and closing with Ctrl+F or another tab, the panes'
// splitters dragged and moved from the keyboard, a typed paper width and the orientation in page
// settings, the progress message in the middle, and the toolbar while a dialog page waits. The
// server runs for a report author (--author), so the tests open their own templates.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, formName } from './lib.mjs';
import * as viewerlib from './viewerlib.mjs';
import { fixture, status, waitStatus, pagePicture, upload, openShort } from './viewerlib.mjs';

let server, browser;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await server?.stop(); });

const openViewer = () => viewerlib.openViewer(browser, server);
const box = async (page, sel) => (await page.$(sel)).boundingBox();

// The detail report's link clicked: its tab opens and is shown.
async function openDetailTab(page) {
  await upload(page, 'DetailReport.xml', await fixture('DetailReport.xml'));
  // The open panel goes with the upload's reply; the same report may be shown before it.
  await page.waitForSelector('#OpenPanel', { state: 'detached' });
  await waitStatus(page, 'Page 1 of 1');
  const picture = await pagePicture(page, 'Page 1');
  const zoom = await page.evaluate(() => document.getElementById('PageImage1').naturalWidth / Math.round(210 * 3.77953));
  await picture.click({ position: { x: (10 * 3.77953 + 450) * zoom, y: (10 * 3.77953 + 10) * zoom } });
  await page.waitForSelector('#TabClose2');
  await page.waitForFunction(() => document.getElementById('Tab2')?.getAttribute('aria-selected') === 'true');
}

test('a detail tab is switched from and closed, and the server serves on', async () => {
  const { context, page } = await openViewer();
  await openDetailTab(page);
  // The report's own tab is named after the file it came from.
  assert.equal((await page.textContent('#Tab1')).trim(), 'DetailReport.xml');
  await page.click('#Tab1');
  await page.waitForFunction(() => document.getElementById('Tab1')?.getAttribute('aria-selected') === 'true');
  await page.click('#TabClose2');
  await page.waitForSelector('#TabStrip', { state: 'detached' });
  assert.equal(await status(page), 'Page 1 of 1');
  // Once more, closing the tab shown.
  await openDetailTab(page);
  await page.click('#TabClose2');
  await page.waitForSelector('#TabStrip', { state: 'detached' });
  await waitStatus(page, 'Page 1 of 1');
  // The server is there for this page and for a new one.
  await page.click('#NextB');
  await waitStatus(page, 'Page 1 of 1');
  const other = await openViewer();
  assert.equal(await formName(other.page), 'TrepPreviewForm');
  await other.context.close();
  await context.close();
});

// The hit marked: its place on the page.
const mark = (page) => page.$eval('#FoundMark', (m) => m.style.left + ',' + m.style.top);

test('Find goes on from hit to hit with Enter and F3, and Ctrl+F or another tab closes it', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  await page.click('#FindB');
  await page.fill('#edtFind', 'Row');
  await page.press('#edtFind', 'Enter');
  await page.waitForSelector('#FoundMark', { state: 'visible' });
  const first = await mark(page);
  // Enter again: the next hit, on the same page.
  await page.press('#edtFind', 'Enter');
  await page.waitForFunction((m) => { const e = document.getElementById('FoundMark'); return e && e.style.left + ',' + e.style.top !== m; }, first);
  assert.equal(await status(page), 'Page 1 of 4');
  // F3 in the box: the one after, on page 2.
  await page.press('#edtFind', 'F3');
  await waitStatus(page, 'Page 2 of 4');
  await page.waitForSelector('#FoundMark', { state: 'visible' });
  // Ctrl+F in the box closes the panel and lets go of the hit.
  await page.press('#edtFind', 'Control+f');
  await page.waitForSelector('#SearchPanel', { state: 'detached' });
  await page.waitForSelector('#FoundMark', { state: 'detached' });
  // From the pages: Ctrl+F opens it with the focus in the box, and closes it with the mark gone.
  await page.click('#Workspace', { position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+f');
  await page.waitForSelector('#SearchPanel', { state: 'visible' });
  await page.waitForFunction(() => document.activeElement?.id === 'edtFind');
  await page.press('#edtFind', 'Enter');
  await page.waitForSelector('#FoundMark', { state: 'visible' });
  await page.click('#Workspace', { position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+f');
  await page.waitForSelector('#SearchPanel', { state: 'detached' });
  await page.waitForSelector('#FoundMark', { state: 'detached' });
  // Another tab shown closes the search.
  await openDetailTab(page);
  await page.click('#FindB');
  await page.waitForSelector('#SearchPanel', { state: 'visible' });
  await page.click('#Tab1');
  await page.waitForSelector('#SearchPanel', { state: 'detached' });
  await context.close();
});

test('the outline\'s and the search panel\'s splitters are dragged, and moved with the arrow keys', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  if (!(await page.isVisible('#OutlineTree'))) await page.click('#OutlineB');
  await page.waitForSelector('#Splitter', { state: 'visible' });
  const splitter = await page.$('#Splitter');
  assert.equal(await splitter.getAttribute('role'), 'separator');
  assert.ok(await splitter.getAttribute('aria-label'), 'the splitter has a name');
  const outline0 = (await box(page, '#OutlineTree')).width;
  const s = await box(page, '#Splitter');
  await page.mouse.move(s.x + 2, s.y + 100);
  await page.mouse.down();
  await page.mouse.move(s.x + 62, s.y + 100, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction((w) => Math.abs(document.getElementById('OutlineTree').getBoundingClientRect().width - (w + 60)) <= 1, outline0);
  // The workspace starts beside it.
  await page.waitForFunction(() => Math.abs(document.getElementById('Workspace').getBoundingClientRect().left -
    document.getElementById('Splitter').getBoundingClientRect().right) <= 1);
  // From the keyboard: the focus on the splitter, Left makes the outline narrower.
  await page.focus('#Splitter');
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction((w) => Math.abs(document.getElementById('OutlineTree').getBoundingClientRect().width - (w + 50)) <= 1, outline0);
  assert.equal(await status(page), 'Page 1 of 4', 'the arrow moved the splitter, not the pages');

  await page.click('#FindB');
  await page.waitForSelector('#FindSplitter', { state: 'visible' });
  const find0 = (await box(page, '#SearchPanel')).width;
  const f = await box(page, '#FindSplitter');
  await page.mouse.move(f.x + 2, f.y + 300);
  await page.mouse.down();
  await page.mouse.move(f.x + 2 - 80, f.y + 300, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction((w) => Math.abs(document.getElementById('SearchPanel').getBoundingClientRect().width - (w + 80)) <= 1, find0);
  const edit = await box(page, '#edtFind');
  assert.ok(edit.width > find0, 'the search box takes the panel\'s width');
  await page.focus('#FindSplitter');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((w) => Math.abs(document.getElementById('SearchPanel').getBoundingClientRect().width - (w + 70)) <= 1, find0);
  await context.close();
});

test('page settings: a typed width makes the paper that wide; Landscape turns the sides and its sheet shows', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  await page.click('#PageSettingsB');
  await page.waitForSelector('#PageSettingsPanel', { state: 'visible' });
  assert.equal(await page.inputValue('#WidthE'), '21');
  const height = await page.inputValue('#HeightE');
  assert.equal(Number(height), 29.7);
  assert.ok(await page.isVisible('#PortraitImg'));
  assert.ok(!(await page.isVisible('#LandscapeImg')));
  await page.check('#LandscapeRB');
  await page.waitForFunction((h) => document.getElementById('WidthE').value === h && document.getElementById('HeightE').value === '21', height);
  await page.waitForSelector('#LandscapeImg', { state: 'visible' });
  assert.ok(!(await page.isVisible('#PortraitImg')));
  await page.check('#PortraitRB');
  await page.waitForFunction(() => document.getElementById('WidthE').value === '21');
  // 15 cm typed on A4: the paper becomes the user's own size.
  await page.fill('#WidthE', '15');
  await page.press('#WidthE', 'Tab');
  await page.waitForFunction(() => !/^A4/.test(document.getElementById('SizeCB').selectedOptions[0]?.textContent || ''));
  const before = await page.getAttribute('#PageImage1', 'src');
  await page.click('#PageSettingsOKB');
  await page.waitForFunction((old) => {
    const i = document.getElementById('PageImage1');
    return i && i.complete && i.naturalWidth > 0 && i.getAttribute('src') !== old;
  }, before);
  const ratio = await page.$eval('#PageImage1', (i) => i.naturalWidth / i.naturalHeight);
  assert.ok(Math.abs(ratio - 150 / 297) < 0.01, `a page 15 cm wide, not ${ratio}`);
  await page.click('#PageSettingsB');
  await page.waitForSelector('#PageSettingsPanel', { state: 'visible' });
  assert.equal(await page.inputValue('#WidthE'), '15');
  await context.close();
});

test('the progress message stands in the middle without a bar; a waiting dialog page counts no page; one space after "First pass:"', async () => {
  const { context, page } = await openViewer();
  const long = (await fixture('LongReport.xml')).toString();
  await upload(page, 'two.xml', Buffer.from(long.replace('<TrepReport ', '<TrepReport EngineOptions.DoublePass="True" ')));
  await page.waitForFunction(() => /First pass: page \d+$/.test(document.getElementById('StatusBar')?.textContent || ''));
  assert.match(await status(page), /^First pass: page \d+$/);
  const [panel, message] = await page.evaluate(() => ['ProgressPanel', 'LMessage'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return { top: r.top, height: r.height };
  }));
  assert.equal(await page.isVisible('#Bar'), false);
  const middle = message.top + message.height / 2 - panel.top, half = panel.height / 2;
  assert.ok(Math.abs(middle - half) <= 6, `the message's middle ${middle} against the panel's ${half}`);
  await page.click('#ProgressCancelB');
  await page.waitForSelector('#ProgressPanel', { state: 'detached' });

  await upload(page, 'DialogReport.xml', await fixture('DialogReport.xml'));
  await page.waitForSelector('#Edit1', { state: 'visible' });
  assert.equal(await page.inputValue('#PageE'), '0');
  assert.equal(await page.textContent('#OfNL'), 'of 0');
  await page.click('#OK');
  await waitStatus(page, 'Page 1 of 1');
  assert.equal(await page.inputValue('#PageE'), '1');
  await context.close();
});
