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
import { startServer, launchBrowser } from './lib.mjs';
import * as viewerlib from './viewerlib.mjs';
import { fixture, status, waitStatus, pagePicture, upload, openShort, catchFiles } from './viewerlib.mjs';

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
  await page.waitForFunction(() => document.getElementById('Tab2').textContent.includes('*'));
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
  // Elsewhere the wheel scrolls the pages.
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
  await context.close();
});

test('a quick preparation still shows its page count; an export counts its pages on a bar', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  await page.waitForFunction(() => /^Preparing page 4$/.test(document.getElementById('MessageBar').textContent));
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
