// Windows a report opens while the viewer prepares it: the password window of a protected report
// and the dialogs of a report's script, answered in the browser. The server runs for a report
// author (--author), so the tests can open their own templates.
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
const waitStatus = (page, text) => page.waitForFunction((t) => !document.getElementById('ProgressPanel') &&
  document.getElementById('StatusBar')?.textContent === t, text);

async function openViewer() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  assert.equal(await formName(page), 'TrepPreviewForm');
  return { context, page };
}

async function upload(page, name, bytes) {
  await page.click('#OpenB');
  await page.setInputFiles('#OpenFileUploader', { name, mimeType: 'application/octet-stream', buffer: bytes });
}

async function answerPassword(page, text) {
  await page.waitForSelector('#PasswordE', { state: 'visible' });
  assert.equal(await page.textContent('#PasswordL'), 'Enter the password:');
  assert.equal(await page.getAttribute('#PasswordE', 'type'), 'password');
  await page.fill('#PasswordE', text);
  await page.click('#OkB');
}

test('a protected report refuses a wrong password and opens with the right one', async () => {
  const { context, page } = await openViewer();
  const bytes = await fixture('LockedReport.xml');

  await upload(page, 'LockedReport.xml', bytes);
  await answerPassword(page, 'Secret');
  await page.waitForSelector('#iwMessage', { state: 'visible' });
  assert.match(await page.textContent('.iwMessageText'), /Invalid password/);
  await page.click('#iwMessage button');
  assert.equal(await page.$('#PageImage1'), null, 'nothing of the report shows');
  assert.equal(await formName(page), 'TrepPreviewForm');

  await upload(page, 'LockedReport.xml', bytes);
  await answerPassword(page, 'secret');
  await waitStatus(page, 'Page 1 of 4');
  await context.close();
});

test('a report script asks in the browser and takes the text as typed', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'AskingReport.xml', await fixture('AskingReport.xml'));
  await page.waitForSelector('#Value', { state: 'visible' });
  assert.equal(await page.textContent('#Prompt'), 'Name:');
  assert.equal(await page.inputValue('#Value'), 'nobody');
  await page.fill('#Value', 'Ada [Page#] <b>');
  await page.click('#OK');
  await waitStatus(page, 'Page 1 of 1');
  await page.click('#OutlineB');
  await page.waitForSelector('#OutlineTree >> text="Ada [Page#] <b>"');
  await context.close();
});

test('a script form shows in the browser, its button handler changes a label and OK gives the edit', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'FormReport.xml', await fixture('FormReport.xml'));
  await page.waitForSelector('#Edit1', { state: 'visible' });
  await page.fill('#Edit1', 'Ada');
  await page.click('#Copy');
  await page.waitForFunction(() => document.getElementById('Label1')?.textContent === 'Hello Ada');
  await page.click('#OK');
  await waitStatus(page, 'Page 1 of 1');
  await page.click('#OutlineB');
  await page.waitForSelector('#OutlineTree >> text="Ada"');
  await context.close();
});

// How soon the page shows what the report's job asks: a script asks twelve times in a row; each
// question must show as soon as the job asks it (the page's poll is held until then), and the
// pages as soon as the last answer ends the run. The figures are printed for the record; the
// test asserts only that every question came, in order.
test('a script asking in a loop shows each question as soon as it is asked', async () => {
  const { context, page } = await openViewer();
  const started = Date.now();
  await upload(page, 'AskingLoopReport.xml', await fixture('AskingLoopReport.xml'));
  const shown = [];
  let last = started;
  for (let i = 1; i <= 12; i++) {
    await page.waitForFunction((v) => document.getElementById('Value')?.value === v, 'Ask ' + i);
    const now = Date.now();
    shown.push(now - last);
    await page.click('#OK');
    last = Date.now();
  }
  await waitStatus(page, 'Page 1 of 1');
  const pagesAfterOk = Date.now() - last;
  const sorted = shown.slice(1).sort((a, b) => a - b);
  console.log(`# upload to the first question ${shown[0]} ms; OK to the next question: median ` +
    `${sorted[Math.floor(sorted.length / 2)]} ms, longest ${sorted[sorted.length - 1]} ms; ` +
    `last OK to the pages ${pagesAfterOk} ms`);
  await context.close();
});

test('the password window opens over the viewer with its entry focused, and Esc cancels it', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'LockedReport.xml', await fixture('LockedReport.xml'));
  await page.waitForSelector('#PasswordE', { state: 'visible' });
  assert.equal(await page.textContent('#TrepPasswordForm .iwCaption'), 'Password');
  await page.waitForFunction(() => document.activeElement?.id === 'PasswordE');
  await page.keyboard.type('wrong');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#iwMessage', { state: 'visible' });
  assert.match(await page.textContent('.iwMessageText'), /Invalid password/);
  assert.equal(await page.$('#PasswordE'), null, 'the window is gone');
  await context.close();
});

test('a script form sits centred with its caption, its first entry focused', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'FormReport.xml', await fixture('FormReport.xml'));
  await page.waitForSelector('#Edit1', { state: 'visible' });
  assert.equal(await page.textContent('#AskForm .iwCaption'), 'Customer');
  await page.waitForFunction(() => document.activeElement?.id === 'Edit1');
  const b = await page.evaluate(() => {
    const r = document.getElementById('AskForm').getBoundingClientRect();
    return { cx: r.left + r.width / 2, cy: r.top + r.height / 2,
      vw: document.documentElement.clientWidth, vh: document.documentElement.clientHeight };
  });
  assert.ok(Math.abs(b.cx - b.vw / 2) <= 2 && Math.abs(b.cy - b.vh / 2) <= 2, JSON.stringify(b));
  await page.keyboard.type('Ada');
  await page.click('#OK');
  await waitStatus(page, 'Page 1 of 1');
  await context.close();
});

test('a list box of a script form keeps its multiple choice for the script', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'ListFormReport.xml', await fixture('ListFormReport.xml'));
  await page.waitForSelector('#Fluids', { state: 'visible' });
  assert.ok(await page.evaluate(() => document.getElementById('Fluids').multiple));
  assert.deepEqual(await page.evaluate(() => [...document.getElementById('Fluids').selectedOptions].map((o) => o.text)),
    ['Steam']);
  await page.selectOption('#Fluids', ['Water', 'Oil']);
  await page.click('#OK');
  await waitStatus(page, 'Page 1 of 1');
  await page.click('#OutlineB');
  await page.waitForSelector('#OutlineTree >> text="Water+Oil+"');
  await context.close();
});
