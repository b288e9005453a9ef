// Dialog pages of a report in the viewer: each shows as a browser form before the report is
// laid out, the values chosen there appear in the prepared pages, Cancel prepares nothing, and two
// sessions answering their dialogs at once each see only their own. The server runs for a report
// author (--author), so the test can open its own template.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startServer, launchBrowser, formName } from './lib.mjs';

let server, browser;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await server?.stop(); });

const fixture = (name) => readFile(new URL('./fixtures/' + name, import.meta.url));

async function openDialogReport() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  assert.equal(await formName(page), 'TrepPreviewForm');
  await page.click('#OpenB');
  await page.setInputFiles('#OpenFileUploader', {
    name: 'DialogReport.xml', mimeType: 'application/octet-stream', buffer: await fixture('DialogReport.xml'),
  });
  // The dialog page shows as a form of its own, its controls by their names.
  await page.waitForSelector('#Edit1', { state: 'visible' });
  return { context, page };
}

const status = (page) => page.textContent('#StatusBar');

// Finds Text in the prepared pages; true when the viewer marks it.
async function found(page, text) {
  await page.click('#FindB');
  await page.fill('#edtFind', text);
  await page.click('#btnFind');
  try {
    await page.waitForSelector('#FoundMark', { state: 'visible', timeout: 5000 });
    return true;
  } catch {
    return false;
  }
}

async function answer(page, name, fluid, metric) {
  assert.equal(await page.inputValue('#Edit1'), 'Pump 1');
  await page.fill('#Edit1', name);
  await page.selectOption('#ComboBox1', { label: fluid });
  if (metric) await page.check('#CheckBox1');
  await page.click('#OK');
  await page.waitForFunction(() => !document.getElementById('ProgressPanel') && /^Page 1 of 1$/.test(document.getElementById('StatusBar')?.textContent || ''));
}

test('the values chosen in a dialog page appear in the prepared report, as typed', async () => {
  const { context, page } = await openDialogReport();
  await answer(page, 'Valve <7> [1+1]', 'Steam', true);
  assert.ok(await found(page, 'Valve <7> [1+1]|Steam|True'), 'the title shows the answers');
  await context.close();
});

test('Cancel in a dialog page prepares nothing', async () => {
  const { context, page } = await openDialogReport();
  await page.click('#Cancel');
  await page.waitForSelector('#OpenB', { state: 'visible' });
  await page.waitForFunction(() => !document.getElementById('Edit1')
    && document.getElementById('StatusBar')?.textContent === '');
  assert.equal(await status(page), '');
  assert.equal(await page.$('.iwMessageText:visible'), null, 'a cancel is no failure');
  assert.equal(await page.$('#PageImage1:visible'), null);
  await context.close();
});

test('two sessions answering their dialogs at once see only their own forms', async () => {
  const a = await openDialogReport();
  const b = await openDialogReport();
  await Promise.all([answer(a.page, 'Alpha', 'Water', false), answer(b.page, 'Bravo', 'Air', true)]);
  assert.ok(await found(a.page, 'Alpha|Water|False'));
  assert.ok(await found(b.page, 'Bravo|Air|True'));
  await a.context.close();
  await b.context.close();
});

// The window of a dialog page as the user meets it: over the viewer, where its Position says, with
// its caption on it and the first control holding the focus.
async function windowBox(page, id) {
  return page.evaluate((i) => {
    const r = document.getElementById(i).getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height,
      vw: document.documentElement.clientWidth, vh: document.documentElement.clientHeight };
  }, id);
}

test('a centred dialog page sits in the middle over the viewer, captioned, its first entry focused; Esc cancels', async () => {
  const { context, page } = await openDialogReport();
  assert.equal(await page.textContent('#DialogPage1 .iwCaption'), 'Valve');
  assert.notEqual(await page.title(), 'Valve', 'the caption is on the window, not the tab');
  assert.ok(await page.isVisible('#OpenB'), 'the viewer stays beneath');
  const b = await windowBox(page, 'DialogPage1');
  assert.ok(Math.abs(b.left + b.width / 2 - b.vw / 2) <= 2 && Math.abs(b.top + b.height / 2 - b.vh / 2) <= 2,
    JSON.stringify(b));
  await page.waitForFunction(() => document.activeElement?.id === 'Edit1');
  // The viewer beneath takes no clicks while the window is up.
  await assert.rejects(page.click('#OpenB', { timeout: 1000 }));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('Edit1')
    && document.getElementById('StatusBar')?.textContent === '');
  assert.equal(await page.$('#PageImage1:visible'), null, 'Esc is the Cancel button: nothing is prepared');
  await context.close();
});

test('Enter in an entry of a dialog page presses its default button', async () => {
  const { context, page } = await openDialogReport();
  await page.fill('#Edit1', 'Pump 9');
  await page.press('#Edit1', 'Enter');
  await page.waitForFunction(() => !document.getElementById('ProgressPanel') && /^Page 1 of 1$/.test(document.getElementById('StatusBar')?.textContent || ''));
  assert.ok(await found(page, 'Pump 9|Water|False'));
  await context.close();
});

// A dialog page of our own whose handlers write what they saw into its log memo.
async function openEventsReport() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  await page.click('#OpenB');
  await page.setInputFiles('#OpenFileUploader', {
    name: 'EventsReport.xml', mimeType: 'application/octet-stream', buffer: await fixture('EventsReport.xml'),
  });
  await page.waitForSelector('#Edit1', { state: 'visible' });
  return { context, page };
}
const log = (page) => page.inputValue('#Log').then((t) => t.split(/\r?\n/).filter(Boolean));
async function waitLog(page, line) {
  await page.waitForFunction((l) => document.getElementById('Log')?.value.split(/\r?\n/).includes(l), line);
}

test('a placed dialog page sits at its Left and Top', async () => {
  const { context, page } = await openEventsReport();
  const b = await windowBox(page, 'EventsPage');
  assert.deepEqual([Math.round(b.left), Math.round(b.top)], [40, 60]);
  assert.equal(await page.textContent('#EventsPage .iwCaption'), 'Events');
  await page.click('#Cancel');
  await context.close();
});

test('the controls of a dialog page send the events their handlers serve, and only those', async () => {
  const { context, page } = await openEventsReport();
  // Only controls with handlers ask for input events.
  assert.ok(await page.getAttribute('#Edit1', 'data-ev'));
  assert.equal(await page.getAttribute('#Edit3', 'data-ev'), null, 'no handler, no requests');

  // The first control has the focus as the window opens: that is an entering.
  await waitLog(page, 'Enter Edit1');
  await page.keyboard.press('Shift+KeyA');
  await waitLog(page, 'KeyUp 65 A');
  await page.keyboard.press('Tab');
  await waitLog(page, 'Enter Edit2');
  let lines = await log(page);
  // One shared handler tells its senders apart by their names.
  for (const l of ['KeyDown 65 1', 'KeyPress A', 'KeyUp 65 A', 'Exit Edit1', 'Enter Edit2'])
    assert.ok(lines.includes(l), l + ' in ' + JSON.stringify(lines));
  assert.ok(lines.indexOf('KeyDown 65 1') < lines.indexOf('KeyPress A'));
  assert.ok(lines.indexOf('Exit Edit1') < lines.indexOf('Enter Edit2'));

  // Mouse: down and up with the button and the point in the control's own pixels, moves thinned.
  const pad = await page.$('#Pad');
  const box = await pad.boundingBox();
  await page.mouse.move(box.x + 10, box.y + 20);
  await page.mouse.down();
  await page.mouse.up();
  await waitLog(page, 'MouseUp 0');
  lines = await log(page);
  assert.ok(lines.includes('MouseDown 0 10,20'), JSON.stringify(lines));
  const movesBefore = lines.filter((l) => l === 'MouseMove').length;
  await page.mouse.move(box.x + 90, box.y + 70, { steps: 25 });
  await page.waitForFunction((n) => document.getElementById('Log').value.split(/\r?\n/)
    .filter((l) => l === 'MouseMove').length > n, movesBefore);
  await page.dblclick('#Pad');
  await waitLog(page, 'DblClick Pad');
  const moves = (await log(page)).filter((l) => l === 'MouseMove').length - movesBefore;
  assert.ok(moves >= 1 && moves < 25, `${moves} moves reached the handler`);
  await page.click('#Done');
  await page.waitForFunction(() => !document.getElementById('ProgressPanel') && /^Page 1 of 1$/.test(document.getElementById('StatusBar')?.textContent || ''));
  await context.close();
});

test('a list box of a dialog page stays a list with its multiple choice', async () => {
  const { context, page } = await openEventsReport();
  assert.equal(await page.evaluate(() => document.getElementById('ListBox1').tagName), 'SELECT');
  assert.ok(await page.evaluate(() => document.getElementById('ListBox1').multiple), 'MultiSelect kept');
  assert.ok(await page.evaluate(() => document.getElementById('ListBox1').size > 1), 'a list, not a drop-down');
  await page.selectOption('#ListBox1', ['Steam', 'Air']);
  await waitLog(page, 'List 1');
  await page.click('#Done');
  await page.waitForFunction(() => !document.getElementById('ProgressPanel') && /^Page 1 of 1$/.test(document.getElementById('StatusBar')?.textContent || ''));
  assert.ok(await found(page, 'First 1'));
  await context.close();
});

// The press on OK takes the focus from an entry whose leaving the script hears: its reply puts
// the dialog anew while the button is still down. The release on the new OK is the click.
test('a click whose press brings a reply that makes the button anew before the release is still the click', async () => {
  const { context, page } = await openEventsReport();
  await waitLog(page, 'Enter Edit1');
  await page.waitForFunction(() => !document.documentElement.classList.contains('iwBusy'));
  await page.evaluate(() => { window.__pressed = document.getElementById('Done'); });
  const b = await (await page.$('#Done')).boundingBox();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.down();
  await waitLog(page, 'Exit Edit1');
  await page.waitForFunction(() => document.getElementById('Done') !== window.__pressed &&
    !document.documentElement.classList.contains('iwBusy'));
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'Done', 'the focus is on the new button');
  await page.mouse.up();
  await page.waitForFunction(() => !document.getElementById('ProgressPanel') && /^Page 1 of 1$/.test(document.getElementById('StatusBar')?.textContent || ''));
  assert.equal((await page.$$('#EventsPage')).length, 0, 'the dialog is gone');
  await context.close();
});

test("a dialog page hears its controls' keys first, its own clicks, and its script reads a list's selection", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  await page.click('#OpenB');
  await page.setInputFiles('#OpenFileUploader', {
    name: 'PageEventsReport.xml', mimeType: 'application/octet-stream', buffer: await fixture('PageEventsReport.xml'),
  });
  await page.waitForSelector('#Edit1', { state: 'visible' });
  // Every windowed control sends the keys the page hears, its own handlers or not.
  assert.ok(await page.getAttribute('#Edit2', 'data-ev'), 'the page previews its keys');

  // The page first, with the key as typed; the control after it, with the key the page left.
  await page.focus('#Edit1');
  await page.keyboard.press('KeyX');
  await waitLog(page, 'Edit KeyPress y');
  await waitLog(page, 'Page KeyUp 88');
  let lines = await log(page);
  for (const [a, b] of [['Page KeyDown 88', 'Edit KeyDown 88'], ['Page KeyPress x', 'Edit KeyPress y']])
    assert.ok(lines.indexOf(a) >= 0 && lines.indexOf(a) < lines.indexOf(b), `${a} before ${b} in ${JSON.stringify(lines)}`);
  // A key the page sets to 0 stops there.
  await page.keyboard.press('F2');
  await waitLog(page, 'Page KeyUp 113');
  lines = await log(page);
  assert.ok(lines.includes('Page KeyDown 113') && !lines.includes('Edit KeyDown 113'), JSON.stringify(lines));
  // A control without handlers of its own: the page still hears its keys.
  await page.focus('#Edit2');
  await page.keyboard.press('KeyA');
  await waitLog(page, 'Page KeyUp 65');

  // A click on the window's own area is the page's; one on a control is not.
  await page.click('#Edit2');
  const client = await (await page.$('#KeysPage .iwClient')).boundingBox();
  await page.mouse.click(client.x + client.width - 10, client.y + client.height - 50);
  await waitLog(page, 'Page Click KeysPage');
  assert.equal((await log(page)).filter((l) => l.startsWith('Page Click')).length, 1);

  // The list's choice as the script reads it.
  await page.selectOption('#PartsList', ['Body', 'Seat']);
  await page.click('#Read');
  await waitLog(page, 'Picked Body Seat (2)');
  assert.equal((await log(page)).filter((l) => l.startsWith('Page Click')).length, 1, 'button clicks are not the page\'s');
  await page.click('#Done');
  await page.waitForFunction(() => /^Page 1 of 1$/.test(document.getElementById('StatusBar')?.textContent || ''));
  await context.close();
});
