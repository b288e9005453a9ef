// The report viewer's Save and Open of prepared reports larger than a megabyte: what Save writes,
// plain or compressed, opens again. The server runs for a report author (--author), so the test
// can prepare its own template.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser } from './lib.mjs';
import { openViewer, fixture, waitStatus, waitPrepared, upload } from './viewerlib.mjs';

let server, browser, dir;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
  dir = await mkdtemp(join(tmpdir(), 'viewer-files-'));
});
after(async () => { await browser?.close(); await server?.stop(); });

async function saved(page, type) {
  await page.click('#SaveB');
  await page.waitForSelector('#SavePanel', { state: 'visible' });
  await page.selectOption('#SaveTypeCB', { label: type });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#SaveOKB')]);
  const file = join(dir, 'saved' + Date.now() + '.rp3');
  await download.saveAs(file);
  return readFile(file);
}

test('a report saved at several megabytes opens again, plain and compressed', async () => {
  const { context, page } = await openViewer(browser, server);
  await upload(page, 'DenseReport.xml', await fixture('DenseReport.xml'));
  await waitPrepared(page, /^Page 1 of \d+$/, 300000);
  const shown = await page.textContent('#StatusBar');
  const pages = Number(/of (\d+)$/.exec(shown)[1]);
  assert.ok(pages > 150, shown);

  const plain = await saved(page, 'Prepared Report');
  assert.equal(plain.subarray(0, 5).toString(), '<?xml');
  assert.ok(plain.length > 2 * 1024 * 1024, `a plain save of ${plain.length} bytes`);
  const packed = await saved(page, 'Compressed prepared report (*.rp3)');
  assert.equal(packed[0], 0x78, 'zlib data');

  for (const [name, bytes] of [['plain.rp3', plain], ['packed.rp3', packed]]) {
    await page.click('#LastB');
    await waitStatus(page, `Page ${pages} of ${pages}`);
    await upload(page, name, bytes);
    await waitStatus(page, `Page 1 of ${pages}`);
    assert.equal(await page.$('#iwMessage:visible'), null, name);
    await page.click('#LastB');
    await waitStatus(page, `Page ${pages} of ${pages}`);
  }
  await context.close();
});
