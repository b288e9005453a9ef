// Shared by the report viewer's browser tests: opening the viewer, uploading a file to it and
// waiting on what its status bar says.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { formName, EVENT_TIMEOUT_MS } from './lib.mjs';

export const fixture = (name) => readFile(new URL('./fixtures/' + name, import.meta.url));

// A new browser context on the server's viewer page.
export async function openViewer(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(server.url + 'viewer');
  assert.equal(await formName(page), 'TrepPreviewForm');
  return { context, page };
}

export const status = (page) => page.textContent('#StatusBar');
// The same for a pattern.
export const waitPrepared = (page, pattern, timeout = EVENT_TIMEOUT_MS) =>
  page.waitForFunction((p) => !document.getElementById('ProgressPanel') &&
    new RegExp(p).test(document.getElementById('StatusBar')?.textContent || ''), pattern.source, { timeout });
// The status line reads text once no job runs: while a report is prepared it counts the pages
// made so far.
export const waitStatus = (page, text, timeout = EVENT_TIMEOUT_MS) =>
  page.waitForFunction((t) => !document.getElementById('ProgressPanel') &&
    document.getElementById('StatusBar')?.textContent === t, text, { timeout });

// The first page picture (or the one with that alt text), drawn and loaded.
export async function pagePicture(page, alt) {
  const sel = alt ? `#Workspace img[alt="${alt}"]` : '#PageImage1';
  await page.waitForFunction((s) => { const i = document.querySelector(s); return i && i.complete && i.naturalWidth > 0; }, sel);
  return page.$(sel);
}

export async function upload(page, name, bytes) {
  await page.click('#OpenB');
  await page.setInputFiles('#OpenFileUploader', { name, mimeType: 'application/octet-stream', buffer: bytes });
}

// The four-page short report, opened on its first page.
export async function openShort(page) {
  await upload(page, 'ShortReport.xml', await fixture('ShortReport.xml'));
  await waitStatus(page, 'Page 1 of 4');
  await pagePicture(page);
}

// The bytes of every PDF the context fetches from the temporary files (served once, so they are
// caught on the way).
export async function catchFiles(context) {
  const files = [];
  await context.route('**/cache/**', async (route) => {
    const response = await route.fetch();
    const body = await response.body();
    if ((response.headers()['content-type'] || '').startsWith('application/pdf')) files.push(body);
    await route.fulfill({ response, body });
  });
  return files;
}

// OK of the print panel: the one PDF the new window opens (caught in files), written to file.
export async function printedPdf(context, page, files, file) {
  const [popup] = await Promise.all([context.waitForEvent('page'), page.click('#PrintOKB')]);
  await popup.waitForLoadState().catch(() => {});
  for (let i = 0; i < 100 && !files.length; i++) await page.waitForTimeout(100);
  assert.equal(files.length, 1);
  await writeFile(file, files[0]);
  return file;
}
