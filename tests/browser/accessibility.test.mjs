// The pages as a screen reader and the keyboard meet them: axe-core finds no serious or critical
// fault on any of them (names of controls, contrast, roles), every control bears the name of the
// caption beside it, every element id is unique, and the focus goes into a window that opens and
// back to the control that opened it when the window closes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { startServer, launchBrowser, formName } from './lib.mjs';
import * as form from './form.mjs';
import { idle, click, menu, messages } from './form.mjs';
import { fixture, waitStatus, openShort } from './viewerlib.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let server, browser;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await server?.stop(); });

const openForm = () => form.openForm(browser, server.url);
const focused = (page) => page.evaluate(() => document.activeElement?.id || '');

// The serious and critical faults axe-core finds on the page as it shows now, each with the
// elements it found them on; and every id used twice.
async function audit(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    const ids = {};
    for (const el of document.querySelectorAll('[id]')) ids[el.id] = (ids[el.id] || 0) + 1;
    return {
      faults: r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`),
      twice: Object.keys(ids).filter((id) => ids[id] > 1),
    };
  });
  return found;
}

async function assertClean(page, where) {
  const found = await audit(page);
  const twice = found.twice;
  assert.deepEqual(found.faults, [], `${where}: axe-core`);
  assert.deepEqual(twice, [], `${where}: ids used twice`);
}

// The name a screen reader reads for an element, as the browser's accessibility tree has it.
async function spokenName(page, id) {
  const snapshot = await page.locator(`#${id}`).ariaSnapshot();
  const m = /"([^"]*)"/.exec(snapshot);
  return m ? m[1] : '';
}

async function calculated(page) {
  for (const [id, text] of [['P1MinEdit', '100'], ['P2MinEdit', '30'], ['TempMinEdit', '60'], ['FlowMinEdit', '50']])
    await form.type(page, id, text);
  await click(page, 'CalcButton');
  assert.deepEqual(await messages(page), []);
}

test('the start page names its product buttons and passes the audit', async () => {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForSelector('#VXimage');
  for (const [id, name] of [['VXimage', 'Varnoxvalve'], ['PUimage', 'Purilane'], ['PUFimage', 'Purilane TQ'],
    ['LFimage', 'Low Flow'], ['IWImageFile4', 'Help Desk']])
    assert.equal(await page.getAttribute(`#${id}`, 'alt'), name, id);
  await assertClean(page, 'start page');
  await page.close();
});

test('the sizing form names every entry by its captions and passes the audit with its panels open', async () => {
  const page = await openForm();
  for (const [id, name] of [
    ['P1MinEdit', 'Inlet Pressure, P1, Min'], ['TempNormEdit', 'Temperature, Norm'], ['FlowMaxEdit', 'Flow, Q, Max'],
    ['VPMinEdit', 'Vapor Pressure, Min'], ['NameEditBox', 'User'], ['TagEdit', 'Tag No.'], ['FLEdit', 'List Fʟ'],
    ['UpDiamEdit', 'Pipe In'], ['DownDiamEdit', 'Pipe Out'], ['SizeCombo', 'Valve Size'], ['FluidCombo', 'Fluid'],
    ['SchedComboBox', 'Schedule'], ['P1Combo', 'Pressure unit'], ['Memo1', 'Sizing Notes'],
  ]) assert.equal(await page.getAttribute(`#${id}`, 'aria-label'), name, id);
  // The captions follow the state: a gas's property row reads as its caption does.
  await form.select(page, 'FluidStateCombo', 'Gas');
  await messages(page);
  assert.equal(await spokenName(page, 'VPNormEdit'), 'Specific Heat, Norm');
  await form.select(page, 'FluidStateCombo', 'Liquid');
  await messages(page);
  await calculated(page);
  await assertClean(page, 'sizing form');

  // The guidelines panel of another unit brings a Close of its own: still no id twice.
  await click(page, 'PLGlobeRB');
  await click(page, 'InfoButton');
  assert.equal(await page.getAttribute('#IWFrameRegion', 'role'), 'dialog');
  await assertClean(page, 'sizing form with its guidelines');
  await page.keyboard.press('Escape');
  await idle(page);
  assert.equal(await form.shown(page, 'IWFrameRegion'), false, 'Esc closes the guidelines');
  assert.equal(await focused(page), 'InfoButton');

  await click(page, 'SaveBtn');
  await assertClean(page, 'sizing form with its Save panel');
  await page.keyboard.press('Escape');
  await idle(page);
  await page.close();
});

test('the settings page passes the audit', async () => {
  const page = await openForm();
  await click(page, 'Preferences1');
  await page.waitForSelector('#iwForm[data-form="PrefForm"]');
  assert.equal(await page.getAttribute('#NameEdit', 'aria-label'), 'User Name:');
  assert.equal(await page.getAttribute('#RepDateApplyCheck', 'aria-label'), 'Report Date:, Apply to Print');
  await assertClean(page, 'settings');
  await page.close();
});

test('the chart takes the focus, passes the audit, closes with Esc and gives the focus back', async () => {
  const page = await openForm();
  await calculated(page);
  await page.focus('#ChartBtn');
  await page.keyboard.press('Enter');
  await idle(page);
  await page.waitForSelector('#ChartRegion', { state: 'visible' });
  assert.equal(await spokenName(page, 'ChartRegion'), 'Flow Plot');
  assert.ok(await page.evaluate(() => document.getElementById('ChartRegion').contains(document.activeElement)),
    'the focus is in the chart');
  await assertClean(page, 'chart');
  await page.keyboard.press('Escape');
  await idle(page);
  assert.equal(await form.shown(page, 'ChartRegion'), false);
  assert.equal(await focused(page), 'ChartBtn');
  await page.close();
});

test('Save Sizing from the File menu or the Save picture: the focus is in the name, Esc cancels and gives it back', async () => {
  const page = await openForm();
  // From the menu, with the mouse.
  await menu(page, 'File1', 'SaveAsMenuItem');
  assert.equal(await focused(page), 'Filenameedit');
  assert.equal(await spokenName(page, 'Filesaveregion'), 'Save File');
  await page.keyboard.press('Escape');
  await idle(page);
  assert.equal(await form.shown(page, 'Filesaveregion'), false);
  assert.equal(await focused(page), 'File1', 'back on the menu the item was in');
  // From the menu, with the keyboard.
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'SaveAsMenuItem');
  await page.keyboard.press('Enter');
  await idle(page);
  assert.equal(await focused(page), 'Filenameedit');
  await page.keyboard.press('Escape');
  await idle(page);
  assert.equal(await form.shown(page, 'Filesaveregion'), false);
  // From the picture.
  await page.focus('#SaveBtn');
  await page.keyboard.press('Enter');
  await idle(page);
  assert.equal(await focused(page), 'Filenameedit');
  await page.keyboard.press('Escape');
  await idle(page);
  assert.equal(await focused(page), 'SaveBtn');
  await page.close();
});

test('the viewer with a report and each of its dialogs pass the audit; a dialog gives the focus back', async () => {
  const page = await openForm();
  await calculated(page);
  await page.focus('#ReportViewer1');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#iwForm[data-form="TrepPreviewForm"]');
  await waitStatus(page, 'Page 1 of 1');
  await assertClean(page, 'viewer');
  for (const [button, panel, cancel] of [
    ['OpenB', 'OpenPanel', 'OpenCancelB'], ['SaveB', 'SavePanel', 'SaveCancelB'], ['PdfB', 'ExportPanel', 'ExportCancelB'],
    ['PrintB', 'PrintPanel', 'PrintCancelB'], ['PageSettingsB', 'PageSettingsPanel', 'PageSettingsCancelB'],
    ['PrefsB', 'PrefsPanel', 'PrefsCancelB'],
  ]) {
    await page.focus(`#${button}`);
    await page.keyboard.press('Enter');
    await page.waitForSelector(`#${panel}`, { state: 'visible' });
    await idle(page);
    assert.notEqual(await spokenName(page, panel), '', `${panel} is named`);
    await assertClean(page, panel);
    // Every page of the export dialog.
    if (panel === 'ExportPanel')
      for (const tab of ['InfoPageB', 'SecurityPageB', 'ViewerPageB']) {
        await click(page, tab);
        await assertClean(page, `${panel} ${tab}`);
      }
    await click(page, cancel);
    // A panel of a job waiting on the user's answer closes with the reply that ends the job,
    // which may come after the click's own reply.
    await page.waitForSelector(`#${panel}`, { state: 'hidden' });
    await idle(page);
    assert.equal(await focused(page), button, `Cancel of ${panel} gives the focus back`);
  }
  await page.focus('#FindB');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#SearchPanel', { state: 'visible' });
  await idle(page);
  await assertClean(page, 'find');
  // The viewer closed from the keyboard: the focus is back where the viewer was opened from.
  await page.focus('#CancelB');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#iwForm[data-form="Globemain"]');
  await idle(page);
  assert.equal(await focused(page), 'ReportViewer1');
  await page.close();
});

test("a protected report's password window and a report's dialog page pass the audit", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  assert.equal(await formName(page), 'TrepPreviewForm');
  await page.click('#OpenB');
  await page.setInputFiles('#OpenFileUploader', {
    name: 'LockedReport.xml', mimeType: 'application/octet-stream', buffer: await fixture('LockedReport.xml'),
  });
  await page.waitForSelector('#PasswordE', { state: 'visible' });
  await idle(page);
  assert.notEqual(await spokenName(page, 'PasswordE'), '');
  await assertClean(page, 'password window');
  await page.fill('#PasswordE', 'secret');
  await page.click('#OkB');
  await waitStatus(page, 'Page 1 of 4');

  await page.click('#OpenB');
  await page.setInputFiles('#OpenFileUploader', {
    name: 'DialogReport.xml', mimeType: 'application/octet-stream', buffer: await fixture('DialogReport.xml'),
  });
  await page.waitForSelector('#Edit1', { state: 'visible' });
  await idle(page);
  // A list without a caption reads its hint, though the hint is not shown (ShowHint off).
  assert.equal(await spokenName(page, 'ComboBox1'), 'Fluid');
  assert.equal(await page.getAttribute('#ComboBox1', 'title'), null);
  await assertClean(page, 'dialog page');
  await context.close();
});

test('Print cancelled and an export give the focus back to the button that opened them', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  await openShort(page);
  await page.focus('#PrintB');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#PrintPanel', { state: 'visible' });
  await idle(page);
  await page.keyboard.press('Escape');
  await idle(page);
  assert.equal(await page.isVisible('#PrintPanel'), false);
  assert.equal(await focused(page), 'PrintB');

  await page.focus('#PdfB');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#ExportPanel', { state: 'visible' });
  await idle(page);
  await Promise.all([page.waitForEvent('download'), page.click('#ExportOKB')]);
  await waitStatus(page, 'Page 1 of 4');
  await idle(page);
  assert.equal(await focused(page), 'PdfB');
  await context.close();
});

// A message box as a screen reader meets it: named by its caption (the application's title), its
// text its description, and the page around it still passes the audit. Closed with OK.
async function assertMessageBox(page, where, text) {
  await page.waitForSelector('#iwMessage [role=alertdialog]', { state: 'visible' });
  const box = await page.$eval('#iwMessage [role=alertdialog]', (b) => {
    const of = (attr) => (b.getAttribute(attr) || '').split(' ').map((id) => document.getElementById(id)?.textContent ?? '');
    return { name: of('aria-labelledby'), description: of('aria-describedby'), focus: document.activeElement?.textContent };
  });
  assert.deepEqual(box.name, ['ZentorApp'], `${where}: the box's name`);
  assert.equal(box.description.length, 1, `${where}: one description`);
  assert.match(box.description[0], text, `${where}: the box's text is its description`);
  assert.equal(box.focus, 'OK', `${where}: the focus is on OK`);
  assert.match(await page.locator('#iwMessage [role=alertdialog]').ariaSnapshot(), /alertdialog "ZentorApp"/, where);
  await assertClean(page, where);
  await messages(page);
}

test('every message box is named by its caption, described by its text and passes the audit', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await form.openForm(context, server.url);
  await page.click('#CalcButton');
  await assertMessageBox(page, 'Calculate on an empty form', /./);
  await menu(page, 'File1', 'LoadSizingMenuItem');
  await page.setInputFiles('#Loadfileedit', { name: 'broken.kvs', mimeType: 'application/octet-stream', buffer: Buffer.from('1;2;x') });
  await assertMessageBox(page, 'a damaged sizing file', /broken\.kvs/);
  await click(page, 'LoadCancel');
  await menu(page, 'File1', 'LoadUserfluids1');
  await assertMessageBox(page, 'Load User fluids', /./);

  const viewer = await context.newPage();
  await viewer.goto(server.url + 'viewer');
  for (const [where, name, bytes, text] of [
    ['a damaged prepared report', 'broken.rp3', Buffer.from('<?xml version="1.0"?><preparedreport><previewpages><page0'),
      /broken\.rp3 cannot be opened/],
    ['a damaged template', 'broken.xml', Buffer.from('<?xml version="1.0"?><TrepReport Name="x"><TrepReportPage'), /broken\.xml/],
    ["a report script's ShowMessage", 'MouseReport.xml', await fixture('MouseReport.xml'), /^Prepared by the script$/],
  ]) {
    await viewer.click('#OpenB');
    await viewer.setInputFiles('#OpenFileUploader', { name, mimeType: 'application/octet-stream', buffer: bytes });
    await assertMessageBox(viewer, where, text);
    await idle(viewer);
  }
  await context.close();

  // A template on a server that is not a report author's.
  const plain = await startServer();
  try {
    const other = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await other.goto(plain.url + 'viewer');
    await other.click('#OpenB');
    await other.setInputFiles('#OpenFileUploader', {
      name: 'ShortReport.xml', mimeType: 'application/octet-stream', buffer: await fixture('ShortReport.xml'),
    });
    await assertMessageBox(other, 'a template on a plain server', /--author/);
    await other.close();
  } finally {
    await plain.stop();
  }
});
