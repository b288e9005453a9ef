// The report viewer as a user meets it: find keeping the page box with its hit, the panels'
// texts and paper lists, PDF/A's empty security page explained, detail tabs printing, exporting
// and saving their own pages, the right-button menu, full screen, the wheel, the drill-down groups
// opened and closed all at once, the progress of quick preparations and of exports, and typing
// that makes the report's script recompute a total. The server runs for a report author
// (--author), so the tests open their own templates.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, writeFile, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, formName } from './lib.mjs';
import * as viewerlib from './viewerlib.mjs';
import { openForm, messages } from './form.mjs';
import { fixture, status, waitStatus, waitPrepared, pagePicture, upload, openShort, catchFiles } from './viewerlib.mjs';

let server, browser, dir;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
  dir = await mkdtemp(join(tmpdir(), 'viewer-walks-'));
});
after(async () => { await browser?.close(); await server?.stop(); });

const openViewer = () => viewerlib.openViewer(browser, server);

// The PDF a print opens in a new window, written to a file of the test's folder.
async function printedPdf(context, page, name) {
  const files = await catchFiles(context);
  const file = await viewerlib.printedPdf(context, page, files, join(dir, name));
  await context.unroute('**/cache/**');
  return file;
}

// The page on which the marked hit lies, by the pictures' boxes.
async function markedPage(page) {
  const mark = await (await page.$('#FoundMark')).boundingBox();
  for (const img of await page.$$('#Workspace img')) {
    const box = await img.boundingBox();
    if (box && mark.y >= box.y && mark.y + mark.height <= box.y + box.height) return (await img.getAttribute('alt')).replace('Page ', '');
  }
  return null;
}

test('find on the shipped template: the page box, the page shown and the hit agree', async () => {
  const { context, page } = await openViewer();
  await page.click('#OpenB');
  await page.selectOption('#SourceCB', { index: 1 });
  await page.click('#OpenSourceB');
  await waitStatus(page, 'Page 1 of 2');
  await pagePicture(page, 'Page 1');
  await page.click('#FindB');
  await page.fill('#edtFind', 'Control');
  await page.press('#edtFind', 'Enter');
  await page.waitForSelector('#FoundMark', { state: 'visible' });
  for (let step = 0; step < 2; step++) {
    const hit = await markedPage(page);
    assert.ok(hit, 'the hit is marked on a page picture');
    assert.equal(await status(page), `Page ${hit} of 2`);
    assert.equal(await page.inputValue('#PageE'), hit);
    // Next: the following hit, again with its own page in the box.
    await page.click('#btnFindNext');
    await page.waitForTimeout(300);
    if (!(await page.isVisible('#FoundMark'))) break;
  }
  await context.close();
});

test('the panels speak the resource table\'s texts and list papers by name and size', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  await page.click('#FindB');
  assert.equal(await page.textContent('#lblFind'), 'Text to find:');
  assert.equal(await page.textContent('#btnFind'), 'Find Text');
  assert.match(await page.textContent('label:has(#chkBeg)'), /Search from beginning/);
  assert.match(await page.textContent('label:has(#chkCase)'), /Case sensitive/);
  assert.match(await page.textContent('label:has(#chkFindAll)'), /Show all found/);
  const bareNumbers = (sel) => page.$$eval(`${sel} label, ${sel} button, ${sel} span, ${sel} div, ${sel} option`,
    (els) => els.filter((e) => e.children.length === 0 && /^\s*\d+\s*$/.test(e.textContent)).map((e) => e.id || e.textContent));
  assert.deepEqual(await bareNumbers('#SearchPanel'), []);
  await page.click('#PageSettingsB');
  await page.waitForSelector('#PageSettingsPanel', { state: 'visible' });
  assert.deepEqual(await bareNumbers('#PageSettingsPanel'), []);
  const papers = await page.$$eval('#SizeCB option', (o) => o.map((x) => x.textContent));
  assert.equal(papers.length, 67);
  assert.ok(papers.includes('A4 (210 x 297 mm)'));
  assert.ok(papers.includes('Letter (215.9 x 279.4 mm)'));
  assert.deepEqual(papers.filter((p) => /^Paper \d+$|^\d+$/.test(p)), []);
  await page.click('#PageSettingsCancelB');
  await page.click('#PrintB');
  await page.waitForSelector('#PrintPanel', { state: 'visible' });
  assert.deepEqual(await bareNumbers('#PrintPanel'), []);
  const sheets = await page.$$eval('#PagPageSizeCB option', (o) => o.map((x) => x.textContent));
  assert.ok(sheets.includes('A3 (297 x 420 mm)'));
  await context.close();
});

test('PDF/A says on the Security page why it has no passwords', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  await page.click('#PdfB');
  await page.waitForSelector('#ExportPanel', { state: 'visible' });
  await page.click('#SecurityPageB');
  await page.waitForSelector('#UserPassE', { state: 'visible' });
  assert.equal(await page.isVisible('#SecurityNoteL'), false);
  await page.click('#ExportPageB');
  await page.selectOption('#PDFStandardComboBox', { label: 'PDF/A-2b' });
  await page.waitForFunction(() => document.getElementById('EmbeddedCB').disabled);
  await page.click('#SecurityPageB');
  await page.waitForSelector('#SecurityNoteL', { state: 'visible' });
  assert.match(await page.textContent('#SecurityNoteL'), /PDF\/A forbids encryption/);
  assert.equal(await page.isVisible('#UserPassE'), false);
  await page.click('#ExportCancelB');
  await context.close();
});

test('a detail tab prints, exports and saves its own pages', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'DetailReport.xml', await fixture('DetailReport.xml'));
  await waitStatus(page, 'Page 1 of 1');
  const picture = await pagePicture(page, 'Page 1');
  const zoom = await page.evaluate(() => document.getElementById('PageImage1').naturalWidth / Math.round(210 * 3.77953));
  await picture.click({ position: { x: (10 * 3.77953 + 450) * zoom, y: (10 * 3.77953 + 10) * zoom } });
  await page.waitForSelector('#Tab2');
  await page.waitForFunction(() => document.getElementById('Tab2')?.getAttribute('aria-selected') === 'true');
  await pagePicture(page, 'Page 1');
  await page.click('#PrintB');
  const printed = execFileSync('pdftotext', [await printedPdf(context, page, 'detail-print.pdf'), '-'], { encoding: 'utf8' });
  assert.match(printed, /Detail tab text/);
  assert.doesNotMatch(printed, /Main report text/);
  await page.click('#PdfB');
  await page.waitForSelector('#ExportPanel', { state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#ExportOKB')]);
  const file = join(dir, 'detail-export' + Date.now() + '.pdf');
  await download.saveAs(file);
  const exported = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
  assert.match(exported, /Detail tab text/);
  assert.doesNotMatch(exported, /Main report text/);
  await page.click('#SaveB');
  await page.waitForSelector('#SavePanel', { state: 'visible' });
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#SaveOKB')]);
  const rp3 = join(dir, 'detail' + Date.now() + '.rp3');
  await saved.saveAs(rp3);
  const text = (await readFile(rp3)).toString('utf8');
  assert.match(text, /Detail tab text/);
  assert.doesNotMatch(text, /Main report text/);
  await context.close();
});

test('the right button opens the preview\'s menu; full screen is the browser\'s', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  const picture = await pagePicture(page, 'Page 1');
  await picture.click({ button: 'right', position: { x: 200, y: 300 } });
  await page.waitForSelector('#RightMenu', { state: 'visible' });
  const items = await page.$$eval('#RightMenu button', (b) => b.map((x) => x.textContent));
  for (const caption of ['Print', 'Open', 'Save', 'Export to PDF', 'Zoom In', 'Zoom Out', 'Full Screen']) assert.ok(items.includes(caption), caption);
  await page.click('#ZoomPlusBMI');
  await page.waitForSelector('#RightMenu', { state: 'detached' });
  await page.waitForFunction(() => document.getElementById('ZoomE').value === '125%');
  await page.click('#FullScreenBtn');
  await page.waitForFunction(() => document.fullscreenElement !== null);
  await page.waitForSelector('#ToolBar', { state: 'hidden' });
  await page.dblclick('#Workspace');
  await page.waitForFunction(() => document.fullscreenElement === null);
  await page.waitForSelector('#ToolBar', { state: 'visible' });
  await context.close();
});

test('Ctrl+wheel zooms by a tenth; the wheel over the edit box does not scroll the pages', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  const picture = await pagePicture(page, 'Page 1');
  const box = await picture.boundingBox();
  await page.mouse.move(box.x + 100, box.y + 200);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.getElementById('ZoomE').value === '110%');
  // The page drawn at the new zoom, and the page at rest (no scroll on its way to the server).
  const width = Math.round(Math.round(210 * 3.77953) * 1.1);
  await page.waitForFunction((w) => { const i = document.getElementById('PageImage1'); return i && i.complete && Math.abs(i.naturalWidth - w) <= 1; }, width);
  await page.waitForFunction(() => !document.documentElement.classList.contains('iwBusy'));
  await page.waitForTimeout(300);
  // Typing into the title: the wheel over its box is the object's, the pages stay where they are.
  const zoom = 1.1;
  await page.click('#PageImage1', { position: { x: (10 * 3.77953 + 50) * zoom, y: (10 * 3.77953 + 10) * zoom }, modifiers: ['Alt'] });
  await page.waitForSelector('#InPlaceMemo', { state: 'visible' });
  const top = await page.$eval('#Workspace', (w) => w.scrollTop);
  const memo = await (await page.$('#InPlaceMemo')).boundingBox();
  await page.mouse.move(memo.x + 5, memo.y + 5);
  await page.mouse.wheel(0, 300);
  await page.waitForTimeout(500);
  assert.equal(await page.$eval('#Workspace', (w) => w.scrollTop), top);
  await page.keyboard.press('Escape');
  // Elsewhere the wheel scrolls the pages (once the edit's end is answered, whose reply puts the
  // pages where the server last knew them).
  await page.waitForSelector('#InPlaceMemo', { state: 'hidden' });
  await page.waitForFunction(() => !document.documentElement.classList.contains('iwBusy'));
  await page.mouse.move(box.x + 100, box.y + 200);
  await page.mouse.wheel(0, 300);
  await page.waitForFunction((t) => document.getElementById('Workspace').scrollTop > t, top);
  await context.close();
});

test('Expand all and Collapse all open and close every drill-down group', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'DrillReport.xml', await fixture('DrillReport.xml'));
  await waitStatus(page, 'Page 1 of 1');
  const found = async (text) => {
    if (!(await page.isVisible('#SearchPanel'))) await page.click('#FindB');
    await page.fill('#edtFind', text);
    await page.check('#chkBeg');
    // The search's own reply, put in place.
    await Promise.all([page.waitForResponse((r) => r.url().endsWith('/event')), page.click('#btnFind')]);
    // The search is a job: on a busy machine its end (the mark, or the message that the text is
    // missing) comes with a later poll than the click's own reply.
    await page.waitForSelector('#ProgressPanel', { state: 'hidden' });
    await page.waitForFunction(() => {
      const shown = (id) => {
        const e = document.getElementById(id);
        return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
      };
      return !document.documentElement.classList.contains('iwBusy') && (shown('FoundMark') || shown('iwMessage'));
    });
    const ok = !(await page.isVisible('#iwMessage'));
    if (!ok) await page.click('#iwMessage button');
    return ok;
  };
  assert.equal(await found('Item 5'), false, 'the groups start closed');
  const menu = async (id) => {
    await (await pagePicture(page, 'Page 1')).click({ button: 'right', position: { x: 200, y: 300 } });
    await page.waitForSelector('#RightMenu', { state: 'visible' });
    await page.click(id);
    await page.waitForSelector('#RightMenu', { state: 'detached' });
    await waitStatus(page, 'Page 1 of 1');
  };
  await menu('#ExpandMI');
  assert.equal(await found('Item 5'), true, 'Expand all shows every row');
  await menu('#CollapseMI');
  assert.equal(await found('Item 5'), false, 'Collapse all hides them again');
  // Six rows grouped by three: two groups, each header counted by its own line number.
  assert.equal(await found('Group 3'), false, 'no third group');
  assert.equal(await found('Group 2'), true, 'the second group');
  await context.close();
});

test('a finished preparation leaves the message line empty; an export counts its pages on a bar', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  assert.equal(await page.textContent('#MessageBar'), '', 'nothing of the preparation stays once the pages show');
  await upload(page, 'EndlessReport.xml', await fixture('EndlessReport.xml'));
  await page.waitForFunction(() => /Preparing page (\d{3,})/.test(document.getElementById('LMessage')?.textContent || ''));
  await page.click('#ProgressCancelB');
  await page.waitForSelector('#ProgressPanel', { state: 'detached' });
  await page.click('#PdfB');
  await page.waitForSelector('#ExportPanel', { state: 'visible' });
  await page.click('#ExportOKB');
  await page.waitForFunction(() => /^Exporting page \d+$/.test(document.getElementById('LMessage')?.textContent || ''));
  assert.ok(await page.isVisible('#Bar'), 'the export has its bar');
  const fill = await page.$eval('#BarFill', (b) => b.clientWidth);
  assert.ok(fill >= 0);
  await context.close();
});

test('typing into a text runs its OnContentChanged: the total the script recomputes is on the page', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'TotalReport.xml', await fixture('TotalReport.xml'));
  await waitStatus(page, 'Page 1 of 1');
  // The picture's size gives the zoom: wait until it has loaded.
  await pagePicture(page);
  const zoom = await page.evaluate(() => document.getElementById('PageImage1').naturalWidth / Math.round(210 * 3.77953));
  await (await pagePicture(page, 'Page 1')).click({ position: { x: (10 * 3.77953 + 50) * zoom, y: (10 * 3.77953 + 10) * zoom }, modifiers: ['Alt'] });
  await page.waitForSelector('#InPlaceMemo', { state: 'visible' });
  await page.fill('#InPlaceMemo', '50');
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('#InPlaceMemo', { state: 'hidden' });
  await page.click('#FindB');
  await page.fill('#edtFind', 'Total 100');
  await page.click('#btnFind');
  await page.waitForSelector('#FoundMark', { state: 'visible' });
  assert.equal(await page.isVisible('#iwMessage'), false, 'the old total is gone, the new one found');
  await context.close();
});

test('each dialog of the viewer holds the keys: the focus starts on its first field, Tab stays in it, Esc cancels it alone, Enter answers it', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
  const inside = (sel) => page.evaluate((s) => !!document.querySelector(s)?.contains(document.activeElement), sel);
  const dialogs = [
    { open: '#PrintB', panel: '#PrintPanel', first: 'AllRB' },
    { open: '#PdfB', panel: '#ExportPanel', first: 'ExportAllRB' },
    { open: '#PageSettingsB', panel: '#PageSettingsPanel', first: 'SizeCB' },
    { open: '#SaveB', panel: '#SavePanel', first: 'SaveTypeCB' },
    { open: '#OpenB', panel: '#OpenPanel', first: 'SourceCB' },
    { open: '#PrefsB', panel: '#PrefsPanel', first: 'UnitsCB' },
  ];
  for (const d of dialogs) {
    await page.click(d.open);
    await page.waitForSelector(d.panel, { state: 'visible' });
    await page.waitForFunction((id) => document.activeElement?.id === id, d.first);
    for (let i = 0; i < 24; i++) {
      await page.keyboard.press(i % 6 === 5 ? 'Shift+Tab' : 'Tab');
      assert.ok(await inside(d.panel), `Tab left ${d.panel} for ${await focused()}`);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector(d.panel, { state: 'detached' });
    await waitStatus(page, 'Page 1 of 4');
    assert.equal(await formName(page), 'TrepPreviewForm', `Esc in ${d.panel} cancels the dialog, not the viewer`);
  }
  // Enter answers with OK: from a radio button of the page settings, and from the save panel's list.
  await page.click('#PageSettingsB');
  await page.waitForFunction(() => document.activeElement?.id === 'SizeCB');
  await page.check('#LandscapeRB');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#PageSettingsPanel', { state: 'detached' });
  await page.waitForFunction(() => { const i = document.getElementById('PageImage1'); return i && i.complete && i.naturalWidth > i.naturalHeight; });
  await page.click('#SaveB');
  await page.waitForFunction(() => document.activeElement?.id === 'SaveTypeCB');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.match(download.suggestedFilename(), /\.rp3$/);
  await page.waitForSelector('#SavePanel', { state: 'detached' });
  // Find: its box takes the focus with its text selected; Esc closes the panel.
  await page.click('#FindB');
  await page.waitForFunction(() => document.activeElement?.id === 'edtFind');
  await page.keyboard.type('Row');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#SearchPanel', { state: 'detached' });
  await page.click('#FindB');
  await page.waitForFunction(() => { const e = document.activeElement; return e?.id === 'edtFind' && e.value === 'Row' && e.selectionStart === 0 && e.selectionEnd === 3; });
  await page.keyboard.press('Escape');
  await page.waitForSelector('#SearchPanel', { state: 'detached' });
  // A message box: its button has the focus, Tab stays on it, Esc and Enter close it, and the
  // focus goes back where it was.
  for (const key of ['Escape', 'Enter']) {
    await page.fill('#ZoomE', '9000');
    await page.press('#ZoomE', 'Enter');
    await page.waitForSelector('#iwMessage', { state: 'visible' });
    await page.waitForFunction(() => document.activeElement === document.querySelector('#iwMessage button'));
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => document.activeElement === document.querySelector('#iwMessage button')), 'Tab stays on the box');
    await page.keyboard.press(key);
    await page.waitForSelector('#iwMessage', { state: 'hidden' });
    assert.equal(await focused(), 'ZoomE', key);
    assert.equal(await formName(page), 'TrepPreviewForm');
  }
  await context.close();
});

test('the status line counts the pages as the report runs, "First pass" only in a first pass, and empties when it stops', async () => {
  const { context, page } = await openViewer();
  const long = (await fixture('LongReport.xml')).toString();
  const runs = [
    { name: 'one pass', bytes: long, status: /^Page 1 of \d+$/ },
    { name: 'two passes', bytes: long.replace('<TrepReport ', '<TrepReport EngineOptions.DoublePass="True" '), status: /^First pass: page\s+\d+$/ },
  ];
  for (const r of runs) {
    await upload(page, r.name + '.xml', Buffer.from(r.bytes));
    await page.waitForFunction(() => /Preparing page|First pass/.test(document.getElementById('LMessage')?.textContent || ''));
    await page.waitForFunction((p) => new RegExp(p).test(document.getElementById('StatusBar')?.textContent || ''), r.status.source);
    assert.doesNotMatch(await status(page), r.name === 'one pass' ? /First pass/ : /^Page/);
    await page.click('#ProgressCancelB');
    await waitPrepared(page, /^Page 1 of \d+$/);
    assert.equal(await page.textContent('#MessageBar'), '', `${r.name}: the message line empties when the run stops`);
  }
  // The export's options window sits open: no wait for a worker is shown, the message line
  // stays empty.
  await page.click('#PdfB');
  await page.waitForSelector('#ExportPanel', { state: 'visible' });
  // The reply that shows the options may come before the poll that sees the job asking.
  await page.waitForFunction(() => !document.getElementById('ProgressPanel'));
  assert.match(await status(page), /^Page 1 of \d+$/);
  assert.equal(await page.textContent('#MessageBar'), '');
  assert.equal(await page.$('#ProgressPanel'), null);
  await page.click('#ExportCancelB');
  await page.waitForSelector('#ExportPanel', { state: 'detached' });
  await waitPrepared(page, /^Page 1 of \d+$/);
  await context.close();
});

test('the viewer fills its window and follows it; an empty viewer counts no page', async () => {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  assert.equal(await page.inputValue('#PageE'), '0');
  assert.equal(await page.textContent('#OfNL'), 'of 0');
  const fits = (w, h) => page.waitForFunction(([w, h]) => {
    const ws = document.getElementById('Workspace')?.getBoundingClientRect(), st = document.getElementById('StatusBar')?.getBoundingClientRect();
    const d = document.documentElement;
    return ws && st && innerWidth === w && innerHeight === h && Math.abs(ws.right - w) <= 1 && st.bottom <= h && st.bottom >= h - 22 &&
      ws.bottom >= h - 30 && d.scrollWidth <= w && d.scrollHeight <= h;
  }, [w, h]);
  await fits(1920, 1080);
  await upload(page, 'ShortReport.xml', await fixture('ShortReport.xml'));
  await waitStatus(page, 'Page 1 of 4');
  await page.selectOption('#ZoomCB', { index: 7 });
  for (const [w, h] of [[1100, 700], [1600, 900]]) {
    await page.setViewportSize({ width: w, height: h });
    await fits(w, h);
    // Whole page: the page is drawn inside the workspace it has now.
    await page.waitForFunction(() => {
      const i = document.getElementById('PageImage1'), ws = document.getElementById('Workspace');
      if (!i || !i.complete || !i.naturalWidth) return false;
      const a = i.getBoundingClientRect(), b = ws.getBoundingClientRect();
      return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom &&
        a.height >= b.height - 60;
    });
  }
  await context.close();
});

test('page settings: every margin shows its unit, no two captions overlap, and a file\'s pages all take the paper', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  await page.click('#PageSettingsB');
  await page.waitForSelector('#PageSettingsPanel', { state: 'visible' });
  const units = await page.$$eval('#PageSettingsPanel [id^="UnitL"]', (l) => l.map((x) => [x.id, x.textContent]));
  assert.deepEqual(units.map(([id]) => id).sort(), ['UnitL1', 'UnitL2', 'UnitL3', 'UnitL4', 'UnitL5', 'UnitL6']);
  for (const [id, text] of units) assert.equal(text, 'cm', id);
  // The boxes of the captions' text, as drawn.
  const overlaps = (sel) => page.$eval(sel, (panel) => {
    const boxes = [];
    const walk = document.createTreeWalker(panel, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      if (!n.textContent.trim() || n.parentElement.closest('select,option,button')) continue;
      const r = document.createRange();
      r.selectNodeContents(n);
      for (const b of r.getClientRects()) if (b.width > 0) boxes.push([n.textContent.trim(), b]);
    }
    const out = [];
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const [s, a] = boxes[i], [t, b] = boxes[j];
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5) out.push(`${s} / ${t}`);
      }
    return out;
  });
  assert.deepEqual(await overlaps('#PageSettingsPanel'), []);
  await page.click('#PageSettingsCancelB');
  await page.waitForSelector('#PageSettingsPanel', { state: 'detached' });

  // A prepared report opened from a file: no template to prepare again from.
  await page.click('#SaveB');
  await page.waitForSelector('#SavePanel', { state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#SaveOKB')]);
  const file = join(dir, 'short' + Date.now() + '.rp3');
  await download.saveAs(file);
  await upload(page, 'short.rp3', await readFile(file));
  await waitStatus(page, 'Page 1 of 4');
  await page.click('#PageSettingsB');
  await page.waitForSelector('#PageSettingsPanel', { state: 'visible' });
  await page.selectOption('#SizeCB', { label: 'A4 (210 x 297 mm)' });
  await page.check('#LandscapeRB');
  await page.check('#ApplyToAllRB');
  await page.click('#PageSettingsOKB');
  await page.waitForSelector('#PageSettingsPanel', { state: 'detached' });
  await waitStatus(page, 'Page 1 of 4');
  assert.equal(await page.isVisible('#iwMessage'), false);
  for (const [go, n] of [['#FirstB', 1], ['#LastB', 4]]) {
    await page.click(go);
    await waitStatus(page, `Page ${n} of 4`);
    const shown = await pagePicture(page, `Page ${n}`);
    assert.ok(await shown.evaluate((i) => i.naturalWidth > i.naturalHeight), `page ${n} is landscape`);
  }
  assert.ok(await page.isEnabled('#PrintB'), 'the viewer works on');
  await context.close();
});

test('the outline\'s right-button menu collapses and expands every node; the toolbar\'s signs carry their captions', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'OutlineReport.xml', await fixture('OutlineReport.xml'));
  await waitStatus(page, 'Page 1 of 1');
  if (!(await page.isVisible('#OutlineTree'))) await page.click('#OutlineB');
  await page.waitForSelector('#OutlineTree >> text="Group 1"');
  const shown = () => page.$$eval('#OutlineTree .iwNode', (n) => n.map((x) => x.textContent));
  const menu = async (item) => {
    await page.click('#OutlineTree >> text="Group 1"', { button: 'right' });
    await page.waitForSelector('#OutlinePopup', { state: 'visible' });
    assert.deepEqual(await page.$$eval('#OutlinePopup button', (b) => b.map((x) => x.textContent)), ['Collapse all', 'Expand all']);
    await page.click(item);
    await page.waitForSelector('#OutlinePopup', { state: 'detached' });
  };
  // The report opens its outline fully expanded.
  const whole = ['Group 1', 'Item 1', 'Item 2', 'Item 3', 'Group 2', 'Item 1', 'Item 2', 'Item 3'];
  assert.deepEqual(await shown(), whole);
  await menu('#OutlineCollapseMI');
  await page.waitForFunction(() => document.querySelectorAll('#OutlineTree .iwNode').length === 2);
  assert.deepEqual(await shown(), ['Group 1', 'Group 2']);
  // One group opened by hand; Expand all opens the other too, Collapse all closes both.
  await page.click('#OutlineTree [data-toggle]');
  await page.waitForFunction(() => document.querySelectorAll('#OutlineTree .iwNode').length === 5);
  await menu('#OutlineExpandMI');
  await page.waitForFunction(() => document.querySelectorAll('#OutlineTree .iwNode').length === 8);
  assert.deepEqual(await shown(), whole);
  await menu('#OutlineCollapseMI');
  await page.waitForFunction(() => document.querySelectorAll('#OutlineTree .iwNode').length === 2);
  // Each sign's button is named by the caption of its command.
  const names = await page.$$eval('#ZoomPlusB, #ZoomMinusB, #FirstB, #PriorB, #NextB, #LastB',
    (b) => b.map((x) => [x.id, x.getAttribute('aria-label') || x.textContent]));
  assert.deepEqual(names, [['ZoomPlusB', 'Zoom In'], ['ZoomMinusB', 'Zoom Out'], ['FirstB', 'First'], ['PriorB', 'Prior'],
    ['NextB', 'Next'], ['LastB', 'Last']]);
  await context.close();
});

test('over the sizing form, Esc closes only the dialog that has the focus, and alone it closes the viewer', async () => {
  const page = await openForm(browser, server.url);
  await page.click('#ReportViewer1');
  await page.waitForSelector('#iwForm[data-form="TrepPreviewForm"]');
  // The form's defaults are calculated as Report would: what they lack is said first.
  await messages(page);
  await waitPrepared(page, /^Page 1 of \d+$/);
  assert.equal(await page.textContent('#CancelB'), 'Close');
  await page.click('#PrintB');
  await page.waitForSelector('#PrintPanel', { state: 'visible' });
  await page.keyboard.press('Escape');
  await page.waitForSelector('#PrintPanel', { state: 'detached' });
  await page.click('#FindB');
  await page.waitForFunction(() => document.activeElement?.id === 'edtFind');
  await page.focus('#btnFind');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#SearchPanel', { state: 'detached' });
  assert.equal(await formName(page), 'TrepPreviewForm', 'the dialogs went, the viewer stays');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#iwForm[data-form="Globemain"]');
  await page.close();
});
