// The report viewer's objects under the user's pointer and the export and print panels: clicks,
// double clicks, the pointer entering and leaving objects with script handlers, a click that
// changes its object, the script's messages in the browser, the export panel's outline box, texts
// and page box, and a print's copies with their names and the page's colour. The server runs for
// a report author (--author), so the tests open their own templates.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser } from './lib.mjs';
import * as viewerlib from './viewerlib.mjs';
import { messages, checked, selected, settle } from './form.mjs';
import { fixture, waitStatus, pagePicture, upload, openShort, catchFiles } from './viewerlib.mjs';

let server, browser, dir;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
  dir = await mkdtemp(join(tmpdir(), 'viewer-events-'));
});
after(async () => { await browser?.close(); await server?.stop(); });

const openViewer = () => viewerlib.openViewer(browser, server);

// The middle of the first pointer area of the first page picture that `which` picks, in the
// window's coordinates.
async function areaPoint(page, which) {
  return page.$eval('#PageImage1', (img, src) => {
    const a = JSON.parse(img.getAttribute('data-areas')).find(new Function('a', 'return ' + src));
    const box = img.getBoundingClientRect();
    const sx = box.width / img.naturalWidth, sy = box.height / img.naturalHeight;
    return { x: box.left + ((a[0] + a[2]) / 2) * sx, y: box.top + ((a[1] + a[3]) / 2) * sy };
  }, which);
}

const messageShown = (page, text) =>
  page.waitForFunction((t) => {
    const b = document.getElementById('iwMessage');
    return b && b.style.display === 'block' && b.querySelector('.iwMessageText').textContent === t;
  }, text);

// The messages shown, in order, each confirmed with Enter: the pointer stays where it is, so
// that dismissing a message moves it over no object.
async function said(page) {
  const out = [];
  while (await page.$eval('#iwMessage', (b) => b.style.display === 'block').catch(() => false)) {
    out.push(await page.$eval('#iwMessage .iwMessageText', (t) => t.textContent));
    await page.focus('#iwMessage button');
    await page.keyboard.press('Enter');
  }
  return out;
}

const src = (page) => page.getAttribute('#PageImage1', 'src');

// The PDF a print opens in a new window, written to a file of the test's folder.
async function printedPdf(context, page, name) {
  const files = await catchFiles(context);
  const file = await viewerlib.printedPdf(context, page, files, join(dir, name));
  await context.unroute('**/cache/**');
  return file;
}

// The PDF's objects uncompressed, as text.
function plainPdf(file) {
  const out = file.replace(/\.pdf$/, '') + '-qdf.pdf';
  execFileSync('qpdf', ['--qdf', '--object-streams=disable', file, out]);
  return readFile(out, 'latin1');
}

async function openMouseReport(page) {
  await upload(page, 'MouseReport.xml', await fixture('MouseReport.xml'));
  // The script's message during the preparation is the user's, in the browser.
  await messageShown(page, 'Prepared by the script');
  assert.deepEqual(await said(page), ['Prepared by the script']);
  await waitStatus(page, 'Page 1 of 1');
  await pagePicture(page);
}

test('the pointer entering and leaving an object runs its handlers once each, without a click', async () => {
  const { context, page } = await openViewer();
  await openMouseReport(page);
  let hovers = 0;
  page.on('request', (r) => { if (r.method() === 'POST' && /(^|&)e=hover(&|$)/.test(r.postData() || '')) hovers++; });
  const hot = await areaPoint(page, 'a[7] === 1');
  const counter = await areaPoint(page, "a[4] === 'Click me'");
  await page.mouse.move(hot.x - 40, hot.y - 8, { steps: 2 });
  await page.mouse.move(hot.x, hot.y, { steps: 4 });
  await messageShown(page, 'Entered Hot');
  assert.deepEqual(await said(page), ['Entered Hot']);
  // Moves inside the object, and a click on it, enter it no more.
  await page.mouse.move(hot.x + 30, hot.y + 2, { steps: 6 });
  await page.mouse.click(hot.x + 30, hot.y + 2);
  await settle(page);
  assert.deepEqual(await said(page), []);
  // Onto an object without such handlers: the object left hears it.
  await page.mouse.move(counter.x, counter.y, { steps: 4 });
  await messageShown(page, 'Left Hot');
  assert.deepEqual(await said(page), ['Left Hot']);
  await page.mouse.move(counter.x + 20, counter.y, { steps: 4 });
  await settle(page);
  assert.deepEqual(await said(page), []);
  assert.equal(hovers, 2, 'one request on entering, one on leaving');
  await context.close();
});

test('a click that changes its object shows the change at every zoom; a double click is its own event', async () => {
  const { context, page } = await openViewer();
  await openMouseReport(page);
  const zoomTo = async (label) => {
    const old = await src(page);
    if ((await selected(page, 'ZoomCB')) === label) return old;
    await page.selectOption('#ZoomCB', { label });
    await page.waitForFunction((o) => document.getElementById('PageImage1')?.getAttribute('src') !== o, old);
    await pagePicture(page);
    return src(page);
  };
  const at100 = await zoomTo('100%');
  const at50 = await zoomTo('50%');
  assert.equal(await zoomTo('100%'), at100, 'the picture held of the zoom shown before');
  const counter = await areaPoint(page, "a[4] === 'Click me'");
  await page.mouse.click(counter.x, counter.y);
  await page.waitForFunction((o) => document.getElementById('PageImage1')?.getAttribute('src') !== o, at100);
  await pagePicture(page);
  assert.notEqual(await zoomTo('50%'), at50, 'the page is drawn again at the other zoom too');
  await zoomTo('100%');
  const again = await areaPoint(page, "a[4] === 'Click me'");
  await page.mouse.dblclick(again.x, again.y);
  await settle(page);
  await page.click('#PrintB');
  const text = execFileSync('pdftotext', [await printedPdf(context, page, 'clicks.pdf'), '-'], { encoding: 'utf8' });
  // The click, then the double click's first click and the double click itself.
  assert.match(text, /Clicks 2 doubles 1/);
  await context.close();
});

test('the export panel: the outline box follows the outline shown, its texts, and the page box', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  const openPanel = async () => {
    await page.click('#PdfB');
    await page.waitForSelector('#ExportPanel', { state: 'visible' });
  };
  const outlineBox = () => page.$eval('#OutlineCB', (b) => [b.checked, b.disabled]);
  const isShown = () => { const t = document.getElementById('OutlineTree'); return !!t && t.getClientRects().length > 0; };
  const outlineShown = async (want) => {
    if ((await page.evaluate(isShown)) !== want) await page.click('#OutlineB');
    await page.waitForFunction((w) => { const t = document.getElementById('OutlineTree'); return (!!t && t.getClientRects().length > 0) === w; }, want);
  };

  await outlineShown(false);
  await openPanel();
  assert.deepEqual(await outlineBox(), [false, true]);
  // Another standard and back: the box the panel disabled stays so.
  await page.selectOption('#PDFStandardComboBox', { label: 'PDF/A-2b' });
  await settle(page);
  await page.selectOption('#PDFStandardComboBox', { index: 0 });
  await settle(page);
  assert.deepEqual(await outlineBox(), [false, true]);
  assert.match(await page.textContent('#ExportDescrL'), /^Enter page numbers and\/or page ranges/);
  await page.click('#InfoPageB');
  assert.equal(await page.textContent('#DocInfoGBL'), 'Document information');
  await page.click('#ViewerPageB');
  assert.equal(await page.textContent('#ViewerGBL'), 'Viewer preferences');
  await page.click('#ExportPageB');
  await page.click('#ExportCancelB');
  await settle(page);

  await outlineShown(true);
  await openPanel();
  assert.deepEqual(await outlineBox(), [true, false]);
  // Keys that type nothing leave "Pages:" alone; a typed character checks it.
  await page.focus('#ExportPageNumbersE');
  await page.keyboard.press('Tab');
  await page.focus('#ExportPageNumbersE');
  await page.keyboard.press('Shift+Tab');
  await settle(page);
  assert.equal(await checked(page, 'ExportPageNumbersRB'), false);
  await page.focus('#ExportPageNumbersE');
  await page.keyboard.type('2');
  await settle(page);
  assert.equal(await checked(page, 'ExportPageNumbersRB'), true);
  await page.check('#ExportAllRB');
  await page.fill('#ExportPageNumbersE', '');
  await settle(page);
  // Enter out of the empty box is OK: every page, with the outline, and no complaint.
  await page.focus('#ExportPageNumbersE');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  const file = join(dir, 'outlined.pdf');
  await download.saveAs(file);
  assert.deepEqual(await messages(page), []);
  assert.match(execFileSync('pdfinfo', [file], { encoding: 'utf8' }), /Pages:\s+4\n/);
  assert.match(await plainPdf(file), /\/Outlines/);
  await context.close();
});

test('three collated copies print their own names, on the page colour the screen shows', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'CopiesReport.xml', await fixture('CopiesReport.xml'));
  await waitStatus(page, 'Page 1 of 1');
  await pagePicture(page);
  await page.click('#PrintB');
  await page.fill('#CopiesE', '3');
  await page.check('#CollateCB');
  const file = await printedPdf(context, page, 'copies.pdf');
  const pages = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).split('\f').filter((p) => p.trim());
  assert.deepEqual(pages.map((p) => p.trim()), ['Printed as Copy 1', 'Printed as Copy 2', 'Printed as Copy 3']);
  // The yellow page: a fill of red and green without blue under the text.
  assert.match(await plainPdf(file), /\b1(\.0+)? 1(\.0+)? 0(\.0+)? rg\b/);
  await context.close();
});
