// The report viewer from the keyboard and through a screen reader: the outline is a tree walked
// with the arrow keys, the thumbnails a list of pages, the detail tabs a tab strip that keeps the
// focus across its replies, each passing axe-core with no serious or critical finding; and a
// double click begun on the pages as a script's message arrives is not lost behind the message.
// The server runs for a report author (--author), so the tests open their own templates.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { startServer, launchBrowser } from './lib.mjs';
import * as viewerlib from './viewerlib.mjs';
import { fixture, status, waitStatus, pagePicture, upload, openShort } from './viewerlib.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let server, browser;
before(async () => {
  server = await startServer(undefined, ['--author']);
  browser = await launchBrowser();
});
after(async () => { await browser?.close(); await server?.stop(); });

const openViewer = () => viewerlib.openViewer(browser, server);

// The serious and critical findings of axe-core on the page as it shows now.
async function assertClean(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const faults = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(faults, [], `${where}: axe-core`);
}

// Tab pressed from `from` until the focus is inside `inside`: the element it lands on first.
async function tabInto(page, from, inside) {
  await page.focus(from);
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => !!document.activeElement?.closest(s), inside)) return;
  }
  assert.fail(`Tab never reached ${inside}`);
}

// The outline entry that has the focus, as "text<parent text" ('' outside the tree).
const entry = (page) => page.evaluate(() => {
  const a = document.activeElement;
  if (!a?.closest('#OutlineTree') || !a.hasAttribute('data-tn')) return '';
  const text = (e) => e ? e.querySelector(':scope > .iwNode').textContent : '';
  return text(a) + '<' + text(a.parentElement.closest('[data-tn]'));
});
// Waits until the entry that has the focus says it is open (or folded) after the server's reply.
const waitOpen = (page, open) => page.waitForFunction((o) =>
  document.activeElement?.getAttribute('aria-expanded') === o && !document.documentElement.classList.contains('iwBusy'),
String(open));

test('the outline is a tree: Tab lands on its entry, the arrows walk, fold and unfold it, Enter shows the page', async () => {
  const { context, page } = await openViewer();
  // Two groups of three items, the second group on a page of its own.
  const xml = (await fixture('OutlineReport.xml')).toString()
    .replace('<TrepMasterData ', '<TrepMasterData StartNewPage="True" ');
  await upload(page, 'TwoPages.xml', Buffer.from(xml));
  await waitStatus(page, 'Page 1 of 2');
  if (!(await page.isVisible('#OutlineTree'))) await page.click('#OutlineB');
  await page.waitForSelector('#OutlineTree [data-tn]');
  assert.equal(await page.getAttribute('#OutlineTree', 'role'), 'tree');
  assert.equal(await page.getAttribute('#OutlineTree', 'aria-label'), 'Outline');
  // With the search panel open, as the audit found it.
  await page.click('#FindB');
  await page.waitForSelector('#SearchPanel', { state: 'visible' });
  await assertClean(page, 'outline and search panel');

  await tabInto(page, '#OutlineB', '#OutlineTree');
  assert.equal(await entry(page), 'Group 1<');
  assert.deepEqual(await page.$eval('#OutlineTree [data-tn]', (e) =>
    [e.getAttribute('role'), e.getAttribute('aria-level'), e.getAttribute('aria-expanded')]), ['treeitem', '1', 'true']);
  // Walks in the browser: each key's place, and the pages stay where they are.
  const walk = [['ArrowDown', 'Item 1<Group 1'], ['ArrowDown', 'Item 2<Group 1'], ['End', 'Item 3<Group 2'],
    ['Home', 'Group 1<'], ['ArrowRight', 'Item 1<Group 1'], ['ArrowLeft', 'Group 1<'], ['ArrowUp', 'Group 1<'],
    ['ArrowDown', 'Item 1<Group 1'], ['ArrowDown', 'Item 2<Group 1'], ['ArrowDown', 'Item 3<Group 1'],
    ['ArrowDown', 'Group 2<']];
  for (const [key, want] of walk) {
    await page.keyboard.press(key);
    assert.equal(await entry(page), want, `after ${key}`);
  }
  assert.equal(await status(page), 'Page 1 of 2', 'the arrows walked the outline, not the pages');
  // Folding is the server's: the entry keeps the focus across its reply.
  await page.keyboard.press('ArrowLeft');
  await waitOpen(page, false);
  assert.equal(await entry(page), 'Group 2<');
  assert.equal(await page.$$eval('#OutlineTree [data-tn]', (n) => n.length), 5);
  // Left on a folded entry at the top stays; Up goes to the last entry shown above it.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await entry(page), 'Group 2<');
  await page.keyboard.press('ArrowUp');
  assert.equal(await entry(page), 'Item 3<Group 1');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await waitOpen(page, true);
  assert.equal(await entry(page), 'Group 2<');
  await page.keyboard.press('ArrowRight');
  assert.equal(await entry(page), 'Item 1<Group 2');
  // Enter shows the entry's page and leaves the focus on it, now the selected entry.
  await page.keyboard.press('Enter');
  await waitStatus(page, 'Page 2 of 2');
  await page.waitForFunction(() => !document.documentElement.classList.contains('iwBusy'));
  assert.equal(await entry(page), 'Item 1<Group 2');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-selected')), 'true');
  // The selected entry's colours are readable, with the focus on it and without.
  await assertClean(page, 'the selected outline entry with the focus');
  // Tab leaves the tree at once and Shift+Tab comes back to the selected entry.
  await page.keyboard.press('Tab');
  assert.equal(await entry(page), '');
  await assertClean(page, 'the selected outline entry');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await entry(page), 'Item 1<Group 2');
  await context.close();
});

// The thumbnail that has the focus: its page number, '' outside the list.
const thumb = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return a?.closest('#Thumbnails') && a.getAttribute('role') === 'option' ? a.getAttribute('aria-posinset') : '';
});

test('the thumbnails are a list of the pages: the arrows walk it, Enter and Space show the page', async () => {
  const { context, page } = await openViewer();
  await openShort(page);
  await page.click('#ThumbB');
  await page.waitForFunction(() => { const i = document.querySelector('#Thumbnails img[alt="Page 4"]'); return i && i.complete && i.naturalWidth > 0; });
  assert.equal(await page.getAttribute('#Thumbnails', 'role'), 'listbox');
  assert.equal(await page.getAttribute('#Thumbnails', 'aria-label'), 'Thumbnails');
  await assertClean(page, 'thumbnails');

  await tabInto(page, '#ThumbB', '#Thumbnails');
  assert.equal(await thumb(page), '1');
  assert.deepEqual(await page.evaluate(() => ['aria-selected', 'aria-setsize', 'alt'].map((a) => document.activeElement.getAttribute(a))),
    ['true', '4', 'Page 1']);
  for (const [key, want] of [['ArrowDown', '2'], ['ArrowDown', '3'], ['ArrowUp', '2'], ['End', '4'], ['Home', '1'],
    ['ArrowUp', '1'], ['ArrowRight', '2'], ['ArrowDown', '3']]) {
    await page.keyboard.press(key);
    assert.equal(await thumb(page), want, `after ${key}`);
  }
  assert.equal(await status(page), 'Page 1 of 4', 'the arrows walked the list, not the pages');
  await page.keyboard.press('Enter');
  await waitStatus(page, 'Page 3 of 4');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-selected') === 'true');
  assert.equal(await thumb(page), '3');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press(' ');
  await waitStatus(page, 'Page 2 of 4');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-selected') === 'true');
  assert.equal(await thumb(page), '2');
  // The list is one Tab stop: Tab leaves it.
  await page.keyboard.press('Tab');
  assert.equal(await thumb(page), '');
  await context.close();
});

test('the arrows walk on past the thumbnails the page holds: the list scrolls and the reply brings the next', async () => {
  const { context, page } = await openViewer();
  const xml = (await fixture('ShortReport.xml')).toString().replace('RowCount="8"', 'RowCount="80"');
  await upload(page, 'Forty.xml', Buffer.from(xml));
  await waitStatus(page, 'Page 1 of 40');
  await page.click('#ThumbB');
  await page.waitForSelector('#Thumbnails [role=option][aria-posinset="1"]');
  await tabInto(page, '#ThumbB', '#Thumbnails');
  assert.equal(await thumb(page), '1');
  await page.keyboard.press('End');
  const last = Number(await thumb(page));
  assert.ok(last > 1 && last < 40, `only the pictures near the view are in the page (${last})`);
  await page.keyboard.press('ArrowDown');
  await page.waitForSelector(`#Thumbnails [aria-posinset="${last + 1}"]`);
  await page.waitForFunction(() => !document.documentElement.classList.contains('iwBusy'));
  // The key that found no picture after the last scrolled the list; the next one walks.
  if (Number(await thumb(page)) === last) await page.keyboard.press('ArrowDown');
  assert.equal(await thumb(page), String(last + 1));
  assert.equal(await status(page), 'Page 1 of 40');
  await context.close();
});

const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const selectedTab = (page) => page.$eval('[role=tablist]', (l) => l.querySelector('[aria-selected=true]')?.textContent);
const waitSelected = (page, caption) => page.waitForFunction((c) =>
  document.querySelector('[role=tablist] [aria-selected=true]')?.textContent === c &&
  !document.documentElement.classList.contains('iwBusy'), caption);

// A link of the report's first tab clicked (`row` 0 or 1): its detail tab opens and is shown.
async function openDetail(page, row, caption) {
  const picture = await pagePicture(page, 'Page 1');
  const zoom = await page.evaluate(() => document.getElementById('PageImage1').naturalWidth / Math.round(210 * 3.77953));
  await picture.click({ position: { x: (10 * 3.77953 + 450) * zoom, y: (10 * 3.77953 + 10 + 20 * row) * zoom } });
  await waitSelected(page, caption);
}

test('the detail tabs are a tab strip that keeps the focus: a tab chosen, walked to, and closed by mouse or key', async () => {
  const { context, page } = await openViewer();
  // The detail report with a second link below the first, to a tab of its own.
  const xml = (await fixture('DetailReport.xml')).toString().replace('</TrepPageHeader>',
    '<TrepMemoView Name="Link2" Left="400" Top="20" Width="200" Height="20" Text="Other" Hyperlink.Kind="hkDetailPage" ' +
    'Hyperlink.Value="other" Hyperlink.DetailPage="DetailPage" Hyperlink.TabCaption="Other"/></TrepPageHeader>');
  await upload(page, 'Tabs.xml', Buffer.from(xml));
  await page.waitForSelector('#OpenPanel', { state: 'detached' });
  await waitStatus(page, 'Page 1 of 1');
  await openDetail(page, 0, 'Details');
  await page.click('#Tab1');
  await waitSelected(page, 'Tabs.xml');
  await openDetail(page, 1, 'Other');
  await assertClean(page, 'tab strip');
  // Tabs of a tab list, the one shown selected with its caption as it stands; close buttons
  // named by their tab.
  assert.deepEqual(await page.$$eval('[role=tablist] > *', (t) => t.map((x) => [x.id, x.getAttribute('role'),
    x.getAttribute('aria-selected'), x.textContent])),
  [['Tab1', 'tab', 'false', 'Tabs.xml'], ['Tab2', 'tab', 'false', 'Details'], ['Tab3', 'tab', 'true', 'Other']]);
  assert.deepEqual(await page.$$eval('#TabStrip button:not([role=tab])', (b) => b.map((x) => [x.id, x.getAttribute('aria-label')])),
    [['TabClose2', 'Close Details'], ['TabClose3', 'Close Other']]);

  // A click on a tab: the focus stays on it once its reply has made the strip anew.
  await page.click('#Tab1');
  await waitSelected(page, 'Tabs.xml');
  assert.equal(await focused(page), 'Tab1');
  // The arrows walk the tabs in the browser; Enter and Space choose one.
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(page), 'Tab2');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focused(page), 'Tab3');
  assert.equal(await selectedTab(page), 'Tabs.xml');
  await page.keyboard.press('Enter');
  await waitSelected(page, 'Other');
  assert.equal(await focused(page), 'Tab3');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press(' ');
  await waitSelected(page, 'Details');
  assert.equal(await focused(page), 'Tab2');
  // A close button clicked: the focus goes to the tab shown after it, its neighbour.
  await page.click('#TabClose3');
  await page.waitForSelector('#TabClose3', { state: 'detached' });
  await waitSelected(page, 'Details');
  assert.equal(await focused(page), 'Tab2');
  // Enter on the close button of the tab shown, reached with Tab from it: the tab before it is
  // shown and has the focus.
  await page.click('#Tab1');
  await waitSelected(page, 'Tabs.xml');
  await openDetail(page, 1, 'Other');
  await page.focus('#Tab3');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'TabClose2');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'TabClose3');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#TabClose3', { state: 'detached' });
  await waitSelected(page, 'Details');
  assert.deepEqual(await page.$$eval('[role=tab]', (t) => t.map((x) => x.textContent)), ['Tabs.xml', 'Details']);
  assert.equal(await focused(page), 'Tab2');
  await context.close();
});

test('closing the last detail tab, by mouse or key, puts the focus on the pages', async () => {
  const { context, page } = await openViewer();
  await upload(page, 'DetailReport.xml', await fixture('DetailReport.xml'));
  await page.waitForSelector('#OpenPanel', { state: 'detached' });
  await waitStatus(page, 'Page 1 of 1');
  for (const [how, close] of [
    ['a click', () => page.click('#TabClose2')],
    ['Enter', async () => { await page.focus('#TabClose2'); await page.keyboard.press('Enter'); }],
    ['Space on the close button of the tab not shown', async () => {
      await page.click('#Tab1');
      await waitSelected(page, 'DetailReport.xml');
      await page.focus('#TabClose2');
      await page.keyboard.press(' ');
    }],
  ]) {
    await openDetail(page, 0, 'Details');
    await close();
    await page.waitForSelector('#TabStrip', { state: 'detached' });
    await page.waitForFunction(() => !document.documentElement.classList.contains('iwBusy'));
    assert.equal(await focused(page), 'Workspace', how);
    assert.equal(await status(page), 'Page 1 of 1', how);
  }
  await context.close();
});

test('a double click begun as another object\'s message arrives waits behind the message, then runs', async () => {
  const { context, page } = await openViewer();
  // The mouse report, whose double click says so.
  const xml = (await fixture('MouseReport.xml')).toString()
    .replace('begin Doubles := Doubles + 1;', 'begin Doubles := Doubles + 1; ShowMessage(\'Doubled \' + IntToStr(Doubles));');
  await upload(page, 'Mouse.xml', Buffer.from(xml));
  await page.waitForFunction(() => document.getElementById('iwMessage')?.style.display === 'block');
  await page.click('#iwMessage button');
  await waitStatus(page, 'Page 1 of 1');
  await pagePicture(page);
  const point = (which) => page.$eval('#PageImage1', (img, src) => {
    const a = JSON.parse(img.getAttribute('data-areas')).find(new Function('a', 'return ' + src));
    const box = img.getBoundingClientRect();
    const sx = box.width / img.naturalWidth, sy = box.height / img.naturalHeight;
    return { x: box.left + ((a[0] + a[2]) / 2) * sx, y: box.top + ((a[1] + a[3]) / 2) * sy };
  }, which);
  const hot = await point('a[7] === 1');
  const counter = await point("a[4] === 'Click me'");
  // The reply to the pointer entering Hot is held until the button is down on Counter.
  let release;
  const gate = new Promise((r) => { release = r; });
  await page.route('**/event', async (route) => {
    if (/(^|&)e=hover(&|$)/.test(route.request().postData() || '')) await gate;
    await route.continue();
  });
  await page.mouse.move(hot.x - 40, hot.y - 8, { steps: 2 });
  await page.mouse.move(hot.x, hot.y, { steps: 2 });
  await page.mouse.move(counter.x, counter.y, { steps: 2 });
  await page.mouse.down();
  release();
  // The message comes over the page between the press and the release.
  await page.waitForFunction(() => document.getElementById('iwMessage')?.style.display === 'block');
  await page.mouse.up();
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  await page.unroute('**/event');
  // Each message confirmed in turn: the double click's comes after the one it waited behind.
  const said = [];
  while (said.length < 4) {
    await page.waitForFunction(() => document.getElementById('iwMessage')?.style.display === 'block' ||
      !document.documentElement.classList.contains('iwBusy'));
    if (!(await page.$eval('#iwMessage', (b) => b.style.display === 'block'))) break;
    said.push(await page.textContent('#iwMessage .iwMessageText'));
    await page.click('#iwMessage button');
  }
  assert.deepEqual(said, ['Entered Hot', 'Left Hot', 'Doubled 1']);
  await context.close();
});
