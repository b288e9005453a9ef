// The sizing form from the keyboard alone: a fluid chosen by typing its first letters at an
// ordinary speed (each letter's change goes to the server while the next is typed), the Load
// picture opened with Enter and Space as surely as with a click, also when the test awaits the
// file selection from each try, and Enter in the Save panel's name saving.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser } from './lib.mjs';
import * as form from './form.mjs';
import { idle, select, click, selected, messages, readGrid } from './form.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.stop(); });

const focused = (page) => page.evaluate(() => document.activeElement?.id || '');
const cvMin = async (page) => (await readGrid(page))[1][2].text;

test('a fluid typed into its list is that fluid, and Calculate gives its Cv', async () => {
  const gas = [['P1MinEdit', '100'], ['P2MinEdit', '50'], ['TempMinEdit', '60'], ['FlowMinEdit', '10000']];
  const liquid = [['P1MinEdit', '100'], ['P2MinEdit', '30'], ['TempMinEdit', '60'], ['FlowMinEdit', '50']];
  for (const { state, typed, fluid, other, conditions } of [
    { state: 'Gas', typed: 'Nitrogen', fluid: 'Nitrogen', other: 'Iso-Butane', conditions: gas },
    { state: 'Liquid', typed: 'Water', fluid: 'Water', other: 'Rapeseed Oil', conditions: liquid },
    { state: 'Gas', typed: 'Hel', fluid: 'Helium', other: 'Ethane', conditions: gas },
  ]) {
    const page = await form.openForm(browser, server.url);
    await select(page, 'SizeCombo', '2.00 in');
    await select(page, 'FluidStateCombo', state);
    for (const [id, text] of conditions) await form.type(page, id, text);
    await messages(page);
    // The list starts elsewhere, so that every letter has to move it.
    await select(page, 'FluidCombo', other);
    await page.focus('#FluidCombo');
    // A user's typing speed: each letter's change is on its way while the next one is typed.
    await page.keyboard.type(typed, { delay: 80 });
    await idle(page);
    assert.equal(await focused(page), 'FluidCombo', `${typed}: the list keeps the focus`);
    assert.equal(await selected(page, 'FluidCombo'), fluid, `typed ${typed}`);
    await click(page, 'CalcButton');
    assert.deepEqual(await messages(page), [], typed);
    const typedCv = await cvMin(page);

    // The same fluid picked from the list, and another one: the typed fluid's Cv is its own.
    await select(page, 'FluidCombo', other);
    await click(page, 'CalcButton');
    const otherCv = await cvMin(page);
    await select(page, 'FluidCombo', fluid);
    await click(page, 'CalcButton');
    assert.deepEqual(await messages(page), [], typed);
    assert.equal(typedCv, await cvMin(page), `${fluid}'s Cv`);
    assert.notEqual(typedCv, otherCv, `${fluid} and ${other} differ`);
    await page.close();
  }
});

test('a list a reply leaves as it was is the same element, with the reply\'s selection', async () => {
  const page = await form.openForm(browser, server.url);
  await page.evaluate(() => { window.__fluidList = document.getElementById('FluidCombo'); });
  await select(page, 'FluidCombo', 'Acetone');
  assert.equal(await page.evaluate(() => window.__fluidList === document.getElementById('FluidCombo')), true,
    'same options: kept');
  // The state's change gives the list other options: a new element with the new first fluid.
  await select(page, 'FluidStateCombo', 'Gas');
  await messages(page);
  assert.equal(await page.evaluate(() => window.__fluidList === document.getElementById('FluidCombo')), false);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#FluidCombo').length), 1);
  // A selection the server makes shows on a kept list: the unit follows a user fluid's scale.
  await page.evaluate(() => { window.__unitList = document.getElementById('TempUnitCombo'); });
  await select(page, 'FluidCombo', 'Air @ Normal Temp (0 deg C)');
  await form.type(page, 'P1MinEdit', '100');
  await messages(page);
  assert.equal(await page.evaluate(() => window.__unitList === document.getElementById('TempUnitCombo')), true);
  assert.equal(await selected(page, 'TempUnitCombo'), '°C');
  await page.close();
});

test('Enter and Space on the Load picture open the file selection every time, and the page stays put', async () => {
  const page = await form.openForm(browser, server.url, 1280, 600);
  const scrolled = () => page.evaluate(() => window.scrollY);
  const before = await scrolled();
  // The browser is told to hand every file selection over before the first key goes down (told
  // only as a key is pressed, it may not have heard yet: that is the test's race, not the page's).
  let opened = 0, heard = () => {};
  page.on('filechooser', () => { opened++; heard(); });
  await page.evaluate(() => 0);
  // Resolves true once the file selection has opened, false when it has not after a long while.
  const chooser = () => new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), 10000);
    heard = () => { clearTimeout(timer); resolve(true); };
  });
  for (const key of ['Enter', ' ']) {
    let times = 0;
    for (let i = 0; i < 8; i++) {
      await page.focus('#LoadBtn');
      const next = chooser();
      await page.keyboard.press(key);
      if (await next) times++;
      await idle(page);
      assert.equal(await focused(page), 'LoadBtn', `${JSON.stringify(key)}: the focus stays on the picture`);
    }
    assert.equal(times, 8, `${JSON.stringify(key)} opened the file selection ${times} times in 8`);
  }
  // Both act when the key is let go, as Space does on a button.
  for (const key of ['Enter', ' ']) {
    const before2 = opened;
    const next = chooser();
    await page.keyboard.down(key);
    await page.evaluate(() => 0);
    assert.equal(opened, before2, `nothing opens while ${JSON.stringify(key)} is held`);
    await page.keyboard.up(key);
    assert.equal(await next, true, `the file selection opens as ${JSON.stringify(key)} is let go`);
  }
  assert.equal(await scrolled(), before, 'Space does not scroll the page');
  assert.deepEqual(await messages(page), []);
  await page.close();
});

// The file selection awaited as a test usually awaits it, from the moment of each try: Enter,
// Space and a click each open it every time, also with the focus just arrived on the picture
// with Tab.
test('Enter, Space and a click on the Load picture open the file selection each time it is awaited', async () => {
  const page = await form.openForm(browser, server.url, 1280, 600);
  // The browser is told to hand file selections over once, before the first try: a listener
  // added as each try begins turns that on anew, and a key press can overtake it on a loaded
  // machine (the harness's race, which a click's longer way to the picture hides).
  page.on('filechooser', () => {});
  await page.evaluate(() => 0);
  for (const [how, act] of [
    ['Enter', () => page.keyboard.press('Enter')],
    ['Space', () => page.keyboard.press(' ')],
    ['Tab, then Enter', async () => { await page.keyboard.press('Tab'); await page.keyboard.press('Enter'); }],
    ['Tab, then Space', async () => { await page.keyboard.press('Tab'); await page.keyboard.press(' '); }],
    ['a click', () => page.click('#LoadBtn')],
  ]) {
    let times = 0;
    for (let i = 0; i < 8; i++) {
      await page.focus(how.startsWith('Tab') ? '#SaveBtn' : '#LoadBtn');
      const opened = page.waitForEvent('filechooser', { timeout: 10000 }).then(() => true, () => false);
      await act();
      if (await opened) times++;
      await idle(page);
      assert.equal(await focused(page), 'LoadBtn', `${how}: the focus is on the picture`);
    }
    assert.equal(times, 8, `${how} opened the file selection ${times} times in 8`);
  }
  await page.close();
});

test('Enter in the Save panel\'s name saves, as its Save button does', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await form.openForm(context, server.url);
  await page.focus('#SaveBtn');
  await page.keyboard.press('Enter');
  await idle(page);
  assert.equal(await focused(page), 'Filenameedit');
  await page.keyboard.type('typed');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  await idle(page);
  assert.equal(download.suggestedFilename(), 'typed.kvs');
  assert.equal(await form.shown(page, 'Filesaveregion'), false, 'the panel closes as after Save');
  assert.equal(await focused(page), 'SaveBtn', 'the focus is back on the picture that opened the panel');
  await context.close();
});
