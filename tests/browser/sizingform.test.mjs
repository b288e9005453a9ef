// The sizing form as a user drives it: defaults, valve lists, fluids and units, the key filter,
// Calculate's messages and the place of the notes memo.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser } from './lib.mjs';
import * as form from './form.mjs';
import { idle, select, click, value, selected, options, checked, shown, messages } from './form.mjs';

let server, browser;
before(async () => { server = await startServer(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await server?.stop(); });

const openForm = () => form.openForm(browser, server.url);
// Slower keys than elsewhere: every key goes through the key filter under test.
const type = (page, id, text) => form.type(page, id, text, 20);


test('the form opens on the sliding gate in Cv mode with gauge psi and the first of every list', async () => {
  const page = await openForm();
  assert.equal(await checked(page, 'GateRB'), true);
  assert.equal(await checked(page, 'CalcForCvButt'), true);
  assert.equal(await checked(page, 'GageRadButt'), true);
  assert.equal(await selected(page, 'P1Combo'), 'psi');
  assert.equal(await selected(page, 'FluidStateCombo'), 'Liquid');
  assert.equal(await selected(page, 'FluidCombo'), 'Water');
  assert.equal(await selected(page, 'FlowCombo'), 'Gallons per Minute');
  assert.equal(await selected(page, 'TempUnitCombo'), '°F');
  assert.deepEqual(await options(page, 'ValveTypeCombo'), ['Sliding Gate']);
  assert.equal(await selected(page, 'SizeCombo'), '0.25 in');
  assert.equal(await page.$eval('#FLLabel', (l) => l.textContent), 'List Fʟ');
  assert.equal(await page.$eval('#FLEdit', (e) => e.disabled), true);
  assert.equal(await shown(page, 'InfoButton'), false);
  assert.equal(await shown(page, 'Memo1'), false);
  assert.equal(await page.$eval('#CalcButton', (b) => b.textContent + '|' + b.title), 'Calculate|Calculate / Recalculate');
  // The inputs keep the middle of the window and never move left of it.
  assert.equal(await page.$eval('#DataRegion1', (r) => r.getBoundingClientRect().left), (1280 - 1000) / 2);
  await page.setViewportSize({ width: 900, height: 900 });
  assert.equal(await page.$eval('#DataRegion1', (r) => r.getBoundingClientRect().left), 0);
  await page.close();
});

test('style, type, size and Cv lists follow each other', async () => {
  const page = await openForm();
  await click(page, 'PLGlobeRB');
  assert.deepEqual(await options(page, 'ValveTypeCombo'),
    ['Globe', 'Plug & Cage Trim', 'SERIES F', 'SERIES G/H', 'TQAC', 'TQBC', 'TQCV', 'TQACPM', 'TQBCPM']);
  assert.equal(await shown(page, 'InfoButton'), true);
  assert.equal(await page.$eval('#FLLabel', (l) => l.textContent), 'Design Cv');
  await select(page, 'ValveTypeCombo', 'SERIES G/H');
  assert.deepEqual(await options(page, 'SizeCombo'), ['0.50 in', '0.75 in', '1.00 in', '1.50 in', '2.00 in', '3.00 in']);
  await select(page, 'SizeCombo', '3.00 in');
  assert.deepEqual(await options(page, 'CvCombo'), ['12', '20', '28 (Series H only)']);
  assert.equal(await value(page, 'UpDiamEdit'), '3.00 in', 'linked pipe sizes follow the valve size');
  assert.equal(await value(page, 'DownDiamEdit'), '3.00 in');

  // The guidelines open over the form and close again.
  await click(page, 'InfoButton');
  assert.equal(await shown(page, 'IWFrameRegion'), true);
  await page.click('#Memoframe1_IWButton1');
  await idle(page);
  assert.equal(await shown(page, 'IWFrameRegion'), false);

  await click(page, 'GateRB');
  assert.deepEqual(await options(page, 'ValveTypeCombo'), ['Sliding Gate']);
  assert.equal(await page.$eval('#FLLabel', (l) => l.textContent), 'List Fʟ');
  assert.equal(await shown(page, 'InfoButton'), false);
  const gateSizes = await options(page, 'SizeCombo');
  assert.equal(gateSizes[0], '0.25 in');
  assert.equal(gateSizes.at(-1), '8.00 in');

  await click(page, 'LowflowRB');
  assert.equal(await shown(page, 'SizeCombo'), false);
  assert.equal(await shown(page, 'CvCombo'), false, 'Cv mode hides the Cv list of a low-flow valve');
  await click(page, 'CalcForFlow');
  assert.equal(await shown(page, 'CvCombo'), true);
  const lowFlowCvs = await options(page, 'CvCombo');
  assert.equal(lowFlowCvs.length, 14);
  assert.equal(lowFlowCvs[0], '0.00001');
  assert.equal(await page.$eval('#FlowNormEdit', (e) => e.disabled), true);
  await page.close();
});

test('choosing a fluid fills the property edits', async () => {
  const page = await openForm();
  await type(page, 'P1MinEdit', '10');
  await type(page, 'TempMinEdit', '60');
  await select(page, 'P1Combo', 'bar');
  assert.equal(await page.$eval('#P2PressureLabel', (l) => l.textContent), 'bar');
  await select(page, 'FluidCombo', 'Acetone');
  await select(page, 'FluidCombo', 'Water');
  assert.equal(await value(page, 'VPMinEdit'), '0.01793');
  assert.equal(await value(page, 'CPMinEdit'), '221.10345');
  assert.equal(await value(page, 'SGminEdit'), '1');

  await select(page, 'FluidStateCombo', 'Gas');
  assert.equal(await selected(page, 'FluidCombo'), 'Air');
  assert.equal(await page.$eval('#VPorSpecheatLabel', (l) => l.textContent), 'Specific Heat');
  assert.equal(await page.$eval('#CPorCompressLabel', (l) => l.textContent), 'Compressibility');
  assert.equal(await value(page, 'VPMinEdit'), '1.4');
  assert.equal(await value(page, 'CPMinEdit'), '1');
  assert.equal(await selected(page, 'FlowCombo'), 'Std cubic feet per hr');

  await select(page, 'FluidStateCombo', 'Steam');
  await select(page, 'P1Combo', 'psi');
  await type(page, 'P1MinEdit', '0');
  assert.equal(await value(page, 'TempMinEdit'), '212.0', 'saturation temperature at 0 psig');
  assert.equal(await page.$eval('#TempMinEdit', (e) => e.disabled), true);
  assert.equal(await shown(page, 'SGminEdit'), false);
  await page.close();
});

test('the key filter keeps only a number and Calculate names an entry it cannot read', async () => {
  const page = await openForm();
  await type(page, 'P1MinEdit', '12a');
  assert.equal(await value(page, 'P1MinEdit'), '12');
  await type(page, 'P1MinEdit', '1*5');
  assert.equal(await value(page, 'P1MinEdit'), '15');

  await type(page, 'TempMinEdit', '60');
  await type(page, 'P2MinEdit', '5');
  await type(page, 'FlowMinEdit', '10');
  await type(page, 'P1NormEdit', '1.2.3');
  await type(page, 'TempNormEdit', '60');
  await type(page, 'P2NormEdit', '5');
  await type(page, 'FlowNormEdit', '10');
  assert.deepEqual(await messages(page), [], 'no message while typing');
  await click(page, 'CalcButton');
  assert.deepEqual(await messages(page),
    ['Inlet pressure P1 (Norm): "1.2.3" is not a number.\r\nThe Norm condition was not calculated.']);
  await page.close();
});

test('pressure and superheat messages appear with their texts', async () => {
  const page = await openForm();
  // The inlet pressure is typed (the fluid's properties follow it); the rest is pasted.
  await type(page, 'P1NormEdit', '100');
  await page.fill('#P2NormEdit', '100');
  await page.fill('#TempNormEdit', '60');
  await page.fill('#FlowNormEdit', '10');
  await click(page, 'CalcButton');
  assert.deepEqual(await messages(page), [
    'Outlet Pressure must be less than Input Pressure\r\nOutlet Pressure has been temporarily adjusted\r\nPlease re-enter']);
  assert.equal(await value(page, 'P2NormEdit'), '99');

  // Every change recalculates: the Norm condition is left incomplete until it is all entered.
  await page.fill('#P2NormEdit', '');
  await page.fill('#FlowNormEdit', '');
  await select(page, 'FluidStateCombo', 'Steam');
  await messages(page);
  await select(page, 'FluidCombo', 'Superheated Steam');
  await messages(page);
  await type(page, 'P1NormEdit', '85.3');
  await page.fill('#P2NormEdit', '50');
  await page.fill('#FlowNormEdit', '500');
  await page.fill('#TempNormEdit', '300');
  await messages(page);
  await page.focus('#FlowNormEdit');
  await page.keyboard.press('Enter');
  await idle(page);
  assert.deepEqual(await messages(page), [
    'The entered temperature is below the superheated steam threshold. Please increase the temperature above the ' +
    'superheated steam threshold value displayed in the "Norm" column']);
  assert.equal(await value(page, 'TempNormEdit'), '328');

  await select(page, 'FluidCombo', 'Saturated Steam');
  await messages(page);
  await select(page, 'P1Combo', 'bar');
  await messages(page);
  await page.fill('#P1NormEdit', '227.586');
  await messages(page);
  await click(page, 'CalcButton');
  assert.deepEqual(await messages(page), ['Program limitation is 221 bar for Steam Sizing\r\nPlease re-enter']);
  assert.equal(await value(page, 'P1NormEdit'), '220.21');
  await page.close();
});

test('the notes memo sits under the grid for 10, 9 and 6 rows', async () => {
  const page = await openForm();
  await type(page, 'P1NormEdit', '100');
  await type(page, 'P2NormEdit', '50');
  await type(page, 'TempNormEdit', '60');
  await type(page, 'FlowNormEdit', '10');
  for (const [radio, rows, top, height] of [['GlobeRB', 9, 768, 151], ['LowflowRB', 6, 699, 220], ['GateRB', 10, 791, 128]]) {
    await click(page, radio);
    await click(page, 'CalcButton');
    assert.equal(await page.$$eval('#ResultsGrid tr', (r) => r.length), rows, radio);
    const memo = await page.$eval('#Memo1', (m) => [parseInt(m.style.top, 10), parseInt(m.style.height, 10)]);
    assert.deepEqual(memo, [top, height], radio);
    // The memo's top edge lies below the grid's bottom edge.
    const gridBottom = await page.$eval('#ResultsGrid', (g) => g.offsetTop + g.offsetHeight);
    assert.ok(gridBottom <= top, `${radio}: grid ends at ${gridBottom}`);
  }
  await page.close();
});

// 10 bar g to 4 bar g, 500 kg/h through 2 in Sched 40 pipes: saturated steam at 11.4 m/s; at
// 400 °C the steam tables give 0.280 m³/kg, about 17.8 m/s, and the superheat factor's density
// 17.85 m/s. At 190 °C, just above saturation, hardly more than saturated.
test('superheated steam runs through its pipes at its volume at its temperature', async () => {
  const page = await openForm();
  await select(page, 'SizeCombo', '2.00 in');
  await select(page, 'FluidStateCombo', 'Steam');
  await messages(page);
  await select(page, 'P1Combo', 'bar');
  await select(page, 'TempUnitCombo', '°C');
  await select(page, 'FlowCombo', 'Kilograms per Hour');
  const velocities = async () => page.$$eval('#ResultsGrid tr', (rows) => [rows[4].cells[3].textContent,
    rows[5].cells[3].textContent]);
  for (const [fluid, temp, inlet, outlet] of [
    ['Saturated Steam', '', '37.3  (11.4)', '78.6  (24.0)'],
    ['Superheated Steam', '190', '37.8  (11.5)', '79.7  (24.3)'],
    ['Superheated Steam', '400', '58.6  (17.9)', '123.4  (37.6)'],
  ]) {
    await select(page, 'FluidCombo', fluid);
    await messages(page);
    await page.fill('#P1NormEdit', '10');
    await page.fill('#P2NormEdit', '4');
    await page.fill('#FlowNormEdit', '500');
    if (temp) await type(page, 'TempNormEdit', temp);  // the temperature goes in as the user types it
    await click(page, 'CalcButton');
    assert.deepEqual(await messages(page), [], fluid + ' ' + temp);
    assert.deepEqual(await velocities(), [inlet, outlet], fluid + ' ' + temp);
  }
  await page.close();
});

// The keyboard reaches every command: the menus and the Chart, Save, Load and Print pictures take
// the focus in page order; Enter (and Space on a picture) acts; a menu opened from the keyboard is
// walked with the arrows and closed with Esc.
test('the menus and the command pictures are reached and worked from the keyboard', async () => {
  const page = await form.openForm(browser, server.url, 1280, 1050, {
    init: () => { window.__opened = []; window.open = (url, name) => { window.__opened.push(name); return null; }; },
  });
  for (const [id, text] of [['P1MinEdit', '100'], ['P2MinEdit', '80'], ['TempMinEdit', '60'], ['FlowMinEdit', '50']])
    await type(page, id, text);
  await click(page, 'CalcButton');  // a calculated gate shows the chart picture
  assert.deepEqual(await messages(page), []);
  const focused = () => page.evaluate(() => document.activeElement?.id || '');
  const press = async (key) => { await page.keyboard.press(key); await idle(page); };
  const tabs = async (n) => {
    const out = [];
    for (let i = 0; i < n; i++) { await page.keyboard.press('Tab'); out.push(await focused()); }
    return out;
  };

  // Page order: the menus at the top, before the first style radio; the pictures after Calculate.
  await page.focus('#GateRB');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'Preferences1');
  await page.focus('#File1');
  assert.deepEqual(await tabs(4), ['Report1', 'ReportViewer1', 'Preferences1', 'GateRB']);
  await page.focus('#CalcButton');
  assert.deepEqual(await tabs(4), ['ChartBtn', 'SaveBtn', 'LoadBtn', 'PrintIcon']);

  // File opened with Enter, walked with the arrows (round), closed with Esc; Right goes on.
  await page.focus('#File1');
  await press('Enter');
  assert.equal(await focused(), 'LoadUserfluids1');
  assert.equal(await shown(page, 'SaveAsMenuItem'), true);
  const walked = [];
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp']) { await press(key); walked.push(await focused()); }
  assert.deepEqual(walked, ['SaveAsMenuItem', 'LoadSizingMenuItem', 'LoadUserfluids1', 'LoadSizingMenuItem']);
  await press('Escape');
  assert.equal(await focused(), 'File1');
  assert.equal(await shown(page, 'SaveAsMenuItem'), false, 'closed');
  await press('ArrowRight');
  assert.equal(await focused(), 'Report1');
  await press('ArrowLeft');
  await press('ArrowDown');
  await press('ArrowDown');
  assert.equal(await focused(), 'SaveAsMenuItem');
  await press('Enter');
  assert.equal(await shown(page, 'Filesaveregion'), true, 'Save Sizing from the keyboard');
  assert.equal(await focused(), 'Filenameedit', 'the focus goes into the Save panel');
  assert.equal(await shown(page, 'SaveAsMenuItem'), false);
  await click(page, 'Filecancelbutt');

  // The pictures: Space on Save, Enter on Chart, Enter on Print and on the Report menu, Space on Load.
  await page.focus('#SaveBtn');
  await press(' ');
  assert.equal(await shown(page, 'Filesaveregion'), true, 'Save with Space');
  await click(page, 'Filecancelbutt');
  await page.focus('#ChartBtn');
  await press('Enter');
  assert.equal(await shown(page, 'ChartRegion'), true, 'the chart with Enter');
  await click(page, 'ChartCloseBtn');
  for (const id of ['PrintIcon', 'Report1']) {
    await page.evaluate(() => { window.__opened = []; });
    await page.focus(`#${id}`);
    await press('Enter');
    const shownMessages = await messages(page);
    if (shownMessages.length === 1 && shownMessages[0].includes('report layout is not available')) continue;
    assert.deepEqual(shownMessages, [], id);
    assert.deepEqual(await page.evaluate(() => window.__opened), ['Sizing_Report'], id);
  }
  await page.focus('#LoadBtn');
  // The browser is told to hand the file selection over before the key goes down.
  const chooser = page.waitForEvent('filechooser');
  await page.evaluate(() => 0);
  await page.keyboard.press(' ');
  assert.ok(await chooser, 'the file selection opens with Space');
  await page.close();
});

// Values that arrive without a key (a paste, a drop, the browser's autofill: an input event and
// no key) feed the fluid's properties and the superheat threshold all the same: Calculate works
// from the entries as they stand, whatever way they came.
test('values set without a key press give the Cv the same values typed give', async () => {
  // The browser puts the text in and reports it as autofill does: an input event, no key, no change.
  const paste = (page, id, text) => page.$eval(`#${id}`, (e, t) => {
    e.value = t;
    e.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
  const cvNorm = (page) => page.$eval('#ResultsGrid', (g) => g.rows[1].cells[3].textContent);
  const cases = [
    // Water at 300 °F: vapour pressure 67.01 psia, not the 0.36 of 70 °F.
    { state: 'Liquid', fluid: 'Water', values: [['TempNormEdit', '300'], ['P1NormEdit', '100'], ['P2NormEdit', '30'],
      ['FlowNormEdit', '50']], cv: '7.31' },
    // Superheated steam with its inlet pressure pasted: the threshold follows it.
    { state: 'Steam', fluid: 'Superheated Steam', values: [['TempNormEdit', '500'], ['P1NormEdit', '150'],
      ['P2NormEdit', '100'], ['FlowNormEdit', '500']] },
  ];
  for (const c of cases) {
    const results = [];
    for (const how of ['typed', 'pasted']) {
      const page = await openForm();
      await select(page, 'FluidStateCombo', c.state);
      await messages(page);
      await select(page, 'FluidCombo', c.fluid);
      await messages(page);
      for (const [id, text] of c.values) {
        if (how === 'typed') await type(page, id, text);
        else await paste(page, id, text);
      }
      await click(page, 'CalcButton');
      assert.deepEqual(await messages(page), [], `${c.fluid} ${how}`);
      results.push(await cvNorm(page));
      if (how === 'pasted' && c.state === 'Liquid')
        assert.equal(await value(page, 'VPNormEdit'), '67.01', 'the vapour pressure shown is that of 300 °F');
      await page.close();
    }
    assert.equal(results[1], results[0], `${c.fluid}: pasted as typed`);
    if (c.cv) assert.equal(results[1], c.cv, c.fluid);
  }
});

// A value pasted and left (the browser's change event) refreshes the properties it feeds before
// any Calculate, so that what the form shows is what will be calculated.
test('a temperature pasted and left shows the properties of that temperature', async () => {
  const page = await openForm();
  await type(page, 'P1NormEdit', '100');
  await page.fill('#TempNormEdit', '300');
  await page.locator('#TempNormEdit').blur();
  await idle(page);
  assert.equal(await value(page, 'VPNormEdit'), '67.01');
  await page.close();
});
