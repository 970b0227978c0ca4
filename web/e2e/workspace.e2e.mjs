// The workspace end to end in Chromium through the relay: products,
// movements, search, CSV downloads, polling under the browser's clock, the
// refresh rule (one load at a time), and screenshots of the pages.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { STOCKPIPE, check, chooseOption, choosePage, expectText, expectValue, findInPage, rowInView, run, runBridge, saveArtefacts, screenshotFile, startWorld, until } from './harness.mjs';

const EMAIL = 'owner@example.com';
const PASSWORD = 'correct horse battery';

const world = await startWorld();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// One request to a separate run of the console bridge over the relay's
// data folder, as another program on the same computer would write.
/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('./harness.mjs').World} World */
/** A product as the snapshot lists it. @typedef {{ sku: string, name: string, category: string, quantity: number, minimum: number, unit: string, barcode: string, cost_price: number, selling_price: number, archived: boolean }} Product */

/** @param {Record<string, unknown>} request */
const stockpipe = (request, data = world.data) => runBridge(STOCKPIPE, request, data);

const registerOwner = (/** @type {string} */ data) =>
  stockpipe(
    {
      command: 'auth',
      auth: { action: 'register', name: 'Ann Owner', email: EMAIL, password: PASSWORD, business: 'Quarno Central Store', phone: '+94 77 123 4567', address: 'Main Street' },
    },
    data,
  );
const registered = await registerOwner(world.data);
const token = registered.token;
const userId = registered.user.id;

/** @param {string} name @param {string} sku */
function writeProduct(name, sku) {
  return stockpipe({ command: 'create_product', session: token, name, sku, category: 'Written elsewhere', barcode: '', unit: 'pcs', minimum: 0, cost_price: 1, selling_price: 2 });
}

await stockpipe({ command: 'create_product', session: token, name: '=Sugar "Fine"', sku: '-SUG', category: '', barcode: '', unit: 'kg', minimum: 2, cost_price: 0.1, selling_price: 12.5 });

/**
 * @param {{ clock?: boolean, manualOnly?: boolean, options?: import('playwright-core').BrowserContextOptions, where?: World }} choices
 */
async function signedInPage({ clock = false, manualOnly = false, options = {}, where = world } = {}) {
  const page = await where.newPage(options);
  if (manualOnly) {
    await page.addInitScript(
      ({ key }) => window.localStorage.setItem(key, '{"defaultLocation":0,"minimumStock":0,"refreshSeconds":0}'),
      { key: `orvex-preferences-${userId}` },
    );
  }
  if (clock) await page.clock.install();
  await page.goto(where.url);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('.signin-switch button:not([disabled])').waitFor();
  await page.getByLabel('Email address').fill(EMAIL);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Inventory overview' }).waitFor();
  await page.getByRole('status').filter({ hasText: 'Loading your local inventory…' }).waitFor({ state: 'detached' });
  return page;
}

/** @param {Page} page @param {string} name */
const nav = (page, name) => page.getByRole('navigation', { name: 'Workspace pages' }).getByRole('button', { name });
/** @param {Page} page @param {string} text */
const toast = (page, text) => expectText(page.locator('#toast.visible'), text);
/** @param {Page} page */
const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.getAttribute('name') ?? document.activeElement?.textContent);
/** @param {Page} page @param {string} text */
const row = (page, text) => page.locator('tbody tr').filter({ hasText: text });

// A workspace of its own with 300 products, "Shelf item 001" (LONG-001) to
// "Shelf item 300" (LONG-300), one unit each, signed in at 1440 x 900.
/** @param {Awaited<ReturnType<typeof startWorld>>} fresh */
async function longCatalogue(fresh) {
  const owner = (await registerOwner(fresh.data)).token;
  const number = (/** @type {number} */ at) => String(at + 1).padStart(3, '0');
  const rows = Array.from({ length: 300 }, (_, at) => ({ name: `Shelf item ${number(at)}`, sku: `LONG-${number(at)}`, opening_stock: 1 }));
  await stockpipe({ command: 'import_products', session: owner, rows, location: 1 }, fresh.data);
  return signedInPage({ where: fresh, options: { viewport: { width: 1440, height: 900 } } });
}

// Stops the page's clock a moment after its own current time; from then on
// only the test moves it.
/** @param {Page} page */
async function pauseClock(page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1_000);
}

// Counts the page's snapshot requests where they are held on their way out,
// so a load is counted before its answer can reach the page. (The page's
// request events come over the worker's own channel, in no order with what
// the page draws.)
// Read through the returned function: the count grows in the route handler,
// which the narrowing of each check cannot see.
/** @param {Page} page @returns {Promise<() => number>} */
async function snapshotCounter(page) {
  let count = 0;
  await page.route('**/api/inventory', (route) => {
    if ((route.request().postData() ?? '').includes('"snapshot"')) count += 1;
    return route.fallback();
  });
  return () => count;
}

// Waits for the focus to reach `name`: dialogs and shortcuts move it from
// an effect, after the frame that draws them.
/** @param {Page} page @param {string} name @param {string} what */
function focusReaches(page, name, what) {
  /** @type {string | null | undefined} */
  let last;
  return until(async () => (last = await focused(page)) === name, () => `${what} (focus on ${JSON.stringify(last)})`);
}

// An independent reading of the CSV rules, for the byte comparison: a
// plain number is never guarded.
/** @param {unknown[][]} records */
function expectedCsv(records) {
  const field = (/** @type {unknown} */ value) => {
    let text = String(value);
    if (/^[=+@\-\t\r]/.test(text) && !/^[+-]\d+(\.\d+)?$/.test(text)) text = `'${text}`;
    return `"${text.replaceAll('"', '""')}"`;
  };
  return `\uFEFF${records.map((record) => record.map(field).join(',')).join('\r\n')}`;
}

/** @param {string} path @returns {string[][]} */
function readWithPython(path) {
  const script = "import csv, json, sys\nwith open(sys.argv[1], encoding='utf-8-sig', newline='') as f: print(json.dumps(list(csv.reader(f))))";
  const result = spawnSync('python3', ['-c', script, path], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(result.stderr);
  return JSON.parse(result.stdout);
}

/** @param {Page} page @param {import('playwright-core').Locator} button */
async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), button.click()]);
  const path = await file.path();
  return { name: file.suggestedFilename(), path, bytes: await readFile(path) };
}

/** @param {Page} page @returns {Promise<{ products: (Product & { id: number })[], movements: any[] }>} */
async function fetchSnapshot(page) {
  return page.evaluate(async () => {
    const response = await fetch('/api/inventory', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' },
      body: '{"command":"snapshot"}',
    });
    return (await response.json()).data;
  });
}

/** @type {import('./harness.mjs').WorldPage} */
let sharedPage;

const failed = await run('workspace', [
  ['a product is added by keyboard, refused on a taken SKU, edited, archived and reactivated', async () => {
    const page = await signedInPage();
    sharedPage = page;
    await page.getByRole('button', { name: 'Add product' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Add a product' });
    await dialog.waitFor();
    await focusReaches(page, 'name', 'the name field takes the focus');
    await page.keyboard.type('Ceylon Tea');
    await page.keyboard.press('Tab');
    await page.keyboard.type('TEA-01');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Beverages');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('5');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.type('4791234567890');
    await page.keyboard.press('Enter');
    check(await dialog.isVisible(), 'Enter in the barcode field does not submit');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('3');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('2.5');
    await page.keyboard.press('Enter');
    await toast(page, 'Saved on this device');
    await dialog.waitFor({ state: 'detached' });
    await focusReaches(page, 'Add product', 'the focus returns to "Add product"');

    await choosePage(page, 'Products');
    const tea = row(page, 'TEA-01');
    await expectText(tea, 'Ceylon Tea');
    const cells = await tea.locator('td').allInnerTexts();
    check(cells[1] === 'Beverages' && cells[2] === '0 pcs' && cells[3] === '5' && cells[4] === 'Out of stock' && cells[5] === '3.00 / 2.50', `row: ${cells.join(' | ')}`);
    check((await tea.innerText()).includes('4791234567890'), 'the barcode is shown');

    await page.getByRole('button', { name: 'Add product' }).click();
    await dialog.waitFor();
    await dialog.getByLabel('Product name').fill('Other tea');
    await dialog.getByLabel('SKU').fill('tea-01');
    await dialog.getByRole('button', { name: 'Save on this device' }).click();
    await expectText(dialog.getByRole('alert'), 'Error: UNIQUE constraint failed: products.sku');
    check((await dialog.getByLabel('Product name').inputValue()) === 'Other tea', 'the values stay');
    check((await page.locator('.page-error').count()) === 0, 'the error stands inside the dialog, without Retry');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });

    await tea.getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit product' });
    check((await edit.getByLabel('Minimum stock').inputValue()) === '5', 'the product’s values');
    await edit.getByLabel('Product name').fill('Ceylon Tea Gold');
    await edit.getByRole('button', { name: 'Save on this device' }).click();
    await toast(page, 'Product updated');
    await expectText(row(page, 'TEA-01'), 'Ceylon Tea Gold');

    await row(page, 'TEA-01').getByRole('button', { name: 'Archive' }).click();
    await toast(page, 'Product archived');
    await row(page, 'TEA-01').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Show archived' }).click();
    await expectText(row(page, 'TEA-01'), 'Archived');
    await row(page, 'TEA-01').getByRole('button', { name: 'Reactivate' }).click();
    await toast(page, 'Product reactivated');
    await expectText(page.locator('.empty'), 'No archived products');
    await page.getByRole('button', { name: 'Show active' }).click();
    await row(page, 'TEA-01').waitFor();
    check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
  }],

  ['a product priced in fractions of a cent is edited and keeps its prices; a price the form cannot hold is refused', async () => {
    const fresh = await startWorld();
    try {
      const owner = (await registerOwner(fresh.data)).token;
      await stockpipe({ command: 'import_products', session: owner, rows: [{ name: 'Wood screw', sku: 'SCR-1', cost_price: 0.0452, selling_price: 0.00125, opening_stock: 0 }], location: 1 }, fresh.data);
      const page = await signedInPage({ where: fresh, options: { viewport: { width: 1440, height: 960 } } });
      /** @type {number[]} */
      const sentCosts = [];
      await page.route('**/api/inventory', (route) => {
        const request = JSON.parse(route.request().postData() ?? '{}');
        if (request.command === 'update_product') sentCosts.push(request.cost_price);
        return route.fallback();
      });
      const prices = async () => {
        const screw = (await fetchSnapshot(page)).products.find((product) => product.sku === 'SCR-1');
        return screw && [screw.name, screw.cost_price, screw.selling_price];
      };
      await choosePage(page, 'Products');
      const screw = row(page, 'SCR-1');
      await expectText(screw, '0.05 / 0.00');
      const edit = page.getByRole('dialog', { name: 'Edit product' });
      const openEdit = async () => {
        await screw.getByRole('button', { name: 'Edit' }).click();
        await edit.waitFor();
      };

      await openEdit();
      check((await edit.getByLabel('Cost price').inputValue()) === '0.0452', 'the cost as stored');
      check((await edit.getByLabel('Selling price').inputValue()) === '0.00125', 'the selling price as stored');
      if (process.env.ORVEX_PAGE_SCREENSHOTS === '1') {
        /** @type {[width: number, height: number][]} */
        const sizes = [[1440, 960], [900, 650]];
        for (const [width, height] of sizes) {
          await page.setViewportSize({ width, height });
          await page.screenshot({ path: await screenshotFile(`workspace-product-dialog-fraction-${width}.png`) });
        }
      }
      await edit.getByLabel('Product name').fill('Wood screw 4x30');
      await edit.getByRole('button', { name: 'Save on this device' }).click();
      await toast(page, 'Product updated');
      await edit.waitFor({ state: 'detached' });
      await expectValue(prices, ['Wood screw 4x30', 0.0452, 0.00125], 'the name changed and both prices kept');

      await openEdit();
      await edit.getByLabel('Selling price').fill('0.0013');
      await edit.getByRole('button', { name: 'Save on this device' }).click();
      await edit.waitFor({ state: 'detached' });
      await expectValue(prices, ['Wood screw 4x30', 0.0452, 0.0013], 'the selling price raised to 0.0013');

      await openEdit();
      const cost = edit.getByLabel('Cost price');
      await cost.fill('0.12345678901234567890');
      await edit.getByRole('button', { name: 'Save on this device' }).click();
      await expectValue(
        () => cost.evaluate((input) => /** @type {HTMLInputElement} */ (input).validationMessage),
        'Cost price cannot be kept exactly as typed (it would be saved as 0.12345678901234568); use fewer digits.',
        'the web view refuses the cost with a message naming it',
      );
      check(await edit.isVisible(), 'the refused form stays open');
      await cost.fill('0.0453');
      await edit.getByRole('button', { name: 'Save on this device' }).click();
      await edit.waitFor({ state: 'detached' });
      await expectValue(prices, ['Wood screw 4x30', 0.0453, 0.0013], 'the cost corrected');
      check(JSON.stringify(sentCosts) === '[0.0452,0.0452,0.0453]', `the refused cost was never sent: ${JSON.stringify(sentCosts)}`);
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await fresh.stop();
    }
  }],

  ['by keyboard, a product save, archive or reactivation gives the focus back to the button used, or to the one in its place', async () => {
    const fresh = await startWorld();
    try {
      const owner = (await registerOwner(fresh.data)).token;
      for (const sku of ['FOC-1', 'FOC-2', 'FOC-3']) {
        await stockpipe({ command: 'create_product', session: owner, name: `Focus ${sku}`, sku, category: '', barcode: '', unit: 'pcs', minimum: 0, cost_price: 1, selling_price: 2 }, fresh.data);
      }
      const page = await signedInPage({ where: fresh });
      // A snapshot held back keeps the row buttons disabled until released.
      /** @type {(() => void) | null} */
      let release = null;
      /** @type {Promise<void> | null} */
      let held = null;
      await page.route('**/api/inventory', async (route) => {
        if (held && (route.request().postData() ?? '').includes('"snapshot"')) await held;
        return route.fallback();
      });
      const hold = () => {
        held = new Promise((wake) => (release = () => { held = null; wake(); }));
      };
      await choosePage(page, 'Products');
      const listed = () => page.evaluate(() => [...document.querySelectorAll('section[aria-labelledby=catalogue-title] tbody tr[aria-rowindex] small')].map((small) => small.textContent));
      await expectValue(listed, ['FOC-1', 'FOC-2', 'FOC-3'], 'the three products listed');
      const focusOn = () => page.evaluate(() => {
        const active = document.activeElement;
        if (active === null || active === document.body) return 'nothing';
        const sku = active?.closest('tr')?.querySelector('small')?.textContent;
        return sku ? `${sku} ${active?.textContent}` : active?.getAttribute('aria-label') ?? active?.textContent ?? null;
      });
      const dialog = page.getByRole('dialog', { name: 'Edit product' });
      /** @param {string} sku @param {string} name */
      const press = async (sku, name) => {
        await row(page, sku).getByRole('button', { name, exact: true }).focus();
        await page.keyboard.press('Enter');
      };
      /** @param {string} sku */
      const openEdit = async (sku) => {
        await press(sku, 'Edit');
        await dialog.waitFor();
      };
      /** @type {[title: string, act: () => Promise<void>, expected: string][]} */
      const cases = [
        ['an edit saved with Enter in a field', async () => {
          await openEdit('FOC-2');
          await page.keyboard.type(' v2');
          await page.keyboard.press('Enter');
          await toast(page, 'Product updated');
        }, 'FOC-2 Edit'],
        ['an edit saved with its button', async () => {
          await openEdit('FOC-2');
          await dialog.getByRole('button', { name: 'Save on this device' }).focus();
          await page.keyboard.press('Enter');
          await dialog.waitFor({ state: 'detached' });
        }, 'FOC-2 Edit'],
        ['an edit closed with Escape', async () => {
          await openEdit('FOC-3');
          await page.keyboard.press('Escape');
          await dialog.waitFor({ state: 'detached' });
        }, 'FOC-3 Edit'],
        ['an archive, to the row after it', async () => {
          await press('FOC-1', 'Archive');
          await row(page, 'FOC-1').waitFor({ state: 'detached' });
        }, 'FOC-2 Archive'],
        ['an archive of the last row, to the row before it', async () => {
          await press('FOC-3', 'Archive');
          await row(page, 'FOC-3').waitFor({ state: 'detached' });
        }, 'FOC-2 Archive'],
        ['a reactivation, to the row after it', async () => {
          await page.getByRole('button', { name: 'Show archived' }).click();
          await row(page, 'FOC-3').waitFor();
          await press('FOC-1', 'Reactivate');
          await row(page, 'FOC-1').waitFor({ state: 'detached' });
        }, 'FOC-3 Reactivate'],
        ['the reactivation that empties the list, to the panel’s first button', async () => {
          await press('FOC-3', 'Reactivate');
          await expectText(page.locator('.empty'), 'No archived products');
        }, 'Show active'],
      ];
      for (const [title, act, expected] of cases) {
        await act();
        /** @type {unknown} */
        let last;
        await until(async () => (last = await focusOn()) === expected, () => `${title}: focus on ${expected} (on ${JSON.stringify(last)})`);
      }

      // Once the person has moved the focus elsewhere, the return leaves it there.
      await page.getByRole('button', { name: 'Show active' }).click();
      await row(page, 'FOC-1').waitFor();
      hold();
      await openEdit('FOC-1');
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      const edit = row(page, 'FOC-1').getByRole('button', { name: 'Edit', exact: true });
      await until(() => edit.isDisabled(), 'the row’s Edit is disabled while the reload is held');
      await page.getByLabel('Search products').focus();
      /** @type {() => void} */ (/** @type {unknown} */ (release))();
      await until(() => edit.isEnabled(), 'the reload drawn');
      await expectValue(focusOn, 'Search products', 'the focus stays where the person put it');
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await fresh.stop();
    }
  }],

  ['stock is received and issued by keyboard; the service refuses an issue beyond the stock', async () => {
    const page = sharedPage;
    await choosePage(page, 'Stock ledger');
    await expectText(page.locator('.empty'), 'No movements yet. Add a product, then record a receipt.');
    await page.getByRole('button', { name: 'Record movement' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Record stock movement' });
    await dialog.waitFor();
    await focusReaches(page, 'product', 'the product choice takes the focus');
    await page.keyboard.press('ArrowDown');
    check((await dialog.getByLabel('Product').locator('option:checked').innerText()) === 'Ceylon Tea Gold · TEA-01 · 0 on hand', 'the second product is chosen');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.type('1200');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Opening balance\nshelf "A"');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await toast(page, 'Saved on this device');
    await expectText(row(page, 'Opening balance'), '+1200 units');
    check((await row(page, 'Opening balance').locator('.badge.confirmed').count()) === 1, 'a receipt is confirmed');

    await page.getByRole('button', { name: 'Record movement' }).click();
    await dialog.waitFor();
    await chooseOption(dialog.getByLabel('Product'), { label: 'Ceylon Tea Gold · TEA-01 · 1200 on hand' });
    await dialog.getByLabel('Movement').selectOption('issue');
    await dialog.getByLabel('Quantity (whole units)').fill('5000');
    await dialog.getByLabel('Reason / reference').fill('Dispatch 7');
    await dialog.getByRole('button', { name: 'Save on this device' }).click();
    await expectText(dialog.getByRole('alert'), 'Insufficient available stock at this location.');
    check((await dialog.getByLabel('Quantity (whole units)').inputValue()) === '5000', 'the quantity stays');
    await dialog.getByLabel('Quantity (whole units)').fill('5');
    await dialog.getByRole('button', { name: 'Save on this device' }).click();
    await toast(page, 'Saved on this device');
    await expectText(row(page, 'Dispatch 7'), '-5 units');
    const cells = await row(page, 'Dispatch 7').locator('td').allInnerTexts();
    check(cells[3] === 'Main warehouse' && cells[5] === '-', `ledger row: ${cells.join(' | ')}`);
    check((await page.locator('table.ledger-table').getAttribute('aria-rowcount')) === '3', 'the table counts its rows');
    await choosePage(page, 'Products');
    await expectText(row(page, 'TEA-01'), '1,195 pcs');
  }],

  ['after a refresh that brings the same snapshot, Overview still shows it and its actions act', async () => {
    const page = sharedPage;
    await choosePage(page, 'Overview');
    const toolbar = page.locator('.overview-toolbar');
    await toolbar.getByRole('button', { name: 'Refresh' }).click();
    await toolbar.locator('button:not([disabled])').filter({ hasText: /^Refresh$/ }).waitFor();
    await expectText(page.locator('.overview-activity li').first(), 'Dispatch 7');
    await expectText(page.locator('.overview-totals'), '1,200 units in');
    const watch = page.locator('.overview-attention');
    await watch.getByRole('button', { name: /-SUG/ }).click();
    await expectText(page.locator('.topbar-current'), 'Products');
    check((await page.getByLabel('Search products').inputValue()) === '-SUG', 'the flagged product is searched for');
    await choosePage(page, 'Overview');
    await page.locator('.overview-action-strip').getByRole('button', { name: 'Record stock' }).click();
    const dialog = page.getByRole('dialog', { name: 'Record stock movement' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  }],

  ['an Overview figure too long for its card beside the icon is drawn smaller and ends clear of the icon', async () => {
    const fresh = await startWorld();
    try {
      const owner = (await registerOwner(fresh.data)).token;
      // A seven-digit value at cost, and a ten-digit count of incoming units.
      await stockpipe({ command: 'import_products', session: owner, rows: [{ name: 'Diesel generator 60 kVA', sku: 'GEN-60', cost_price: 412345.5, selling_price: 498000, opening_stock: 3 }], location: 1 }, fresh.data);
      const generator = (await stockpipe({ command: 'snapshot', session: owner }, fresh.data)).products.find((/** @type {Product & { id: number }} */ product) => product.sku === 'GEN-60');
      await stockpipe({ command: 'warehouse_operation', session: owner, operation: { action: 'multi_order', kind: 'purchase', reference: 'PO-1', location: 1, partner: 'Power Ltd', partner_id: null, notes: '', lines: [{ product: generator.id, quantity: 1_000_000_000 }] } }, fresh.data);
      const page = await signedInPage({ where: fresh });
      // Each card's figure, and whether its text ends left of the card's icon
      // or below it.
      const figures = () => page.locator('.overview-metric').evaluateAll((cards) => cards.map((card) => {
        const figure = card.querySelector('.overview-figure');
        const icon = card.querySelector('.overview-icon');
        if (figure === null || icon === null) return { text: '', clear: false };
        const words = document.createRange();
        words.selectNodeContents(figure);
        const text = words.getBoundingClientRect();
        const box = icon.getBoundingClientRect();
        return { text: figure.textContent ?? '', clear: text.right <= box.left || text.top >= box.bottom, end: Math.round(text.right), icon: Math.round(box.left) };
      }));
      /** @type {[width: number, height: number][]} */
      const sizes = [[900, 650], [1440, 960]];
      for (const [width, height] of sizes) {
        await page.setViewportSize({ width, height });
        /** @type {Awaited<ReturnType<typeof figures>>} */
        let seen = [];
        await until(async () => {
          seen = await figures();
          return ['1,237,036.50', '1,000,000,000'].every((long) => seen.some(({ text }) => text === long)) && seen.every(({ clear }) => clear);
        }, () => `at ${width} px every figure ends clear of its icon: ${JSON.stringify(seen)}`);
      }
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await fresh.stop();
    }
  }],

  ['search filters products; Ctrl+K focuses it; a sidebar choice clears it', async () => {
    const page = sharedPage;
    await choosePage(page, 'Overview');
    await page.keyboard.press('Control+Shift+K');
    check((await focused(page)) !== 'Search products', 'Ctrl+Shift+K is not the shortcut');
    await page.keyboard.press('Control+k');
    await focusReaches(page, 'Search products', 'Ctrl+K focuses the search');
    check((await page.locator('.topbar-current').innerText()) === 'Overview', 'the page stays');
    await page.keyboard.type('  GOLD ');
    await expectText(page.locator('.topbar-current'), 'Products');
    await row(page, 'TEA-01').waitFor();
    // The list follows the box a moment later: wait until the others have gone.
    await page.locator('tbody tr').nth(1).waitFor({ state: 'detached' });
    check((await page.locator('tbody tr').count()) === 1, 'only the match is listed');
    await page.getByLabel('Search products').fill('4791234');
    await row(page, 'TEA-01').waitFor();
    await page.getByLabel('Search products').fill('nothing like it');
    await expectText(page.locator('.empty'), 'No matching products');
    await choosePage(page, 'Stock ledger');
    await expectValue(() => page.getByLabel('Search products').inputValue(), '', 'a sidebar choice clears the search');
    await expectValue(() => nav(page, 'Stock ledger').getAttribute('aria-current'), 'page', 'the current page is marked');
  }],

  ['downloads match the page’s snapshot byte for byte and read back with Python', async () => {
    const page = sharedPage;
    const snapshot = await fetchSnapshot(page);
    const ledger = await download(page, page.getByRole('button', { name: 'Export CSV' }));
    await toast(page, 'CSV exported');
    const ledgerRows = [
      ['Date', 'SKU', 'Product', 'Location', 'Quantity', 'Reason', 'Adjustment type'],
      ...snapshot.movements.map((m) => [m.created_at, m.sku, m.name, m.location, m.quantity, m.reason, m.adjustment_code ?? '']),
    ];
    check(ledger.name === 'quarno-stock-ledger.csv', ledger.name);
    check(ledger.bytes.equals(Buffer.from(expectedCsv(ledgerRows), 'utf8')), `ledger bytes: ${JSON.stringify(ledger.bytes.toString('utf8'))}`);
    const read = readWithPython(ledger.path);
    check(read[1]?.[5] === 'Dispatch 7' && read[1]?.[4] === '-5' && read[2]?.[5] === 'Opening balance\nshelf "A"', `python: ${JSON.stringify(read)}`);

    const productRows = (/** @type {Product[]} */ list) => [
      ['SKU', 'Product', 'Category', 'Stock', 'Minimum', 'Unit', 'Barcode', 'Cost price', 'Selling price', 'Archived'],
      ...list.map((p) => [p.sku, p.name, p.category, p.quantity, p.minimum, p.unit, p.barcode, p.cost_price, p.selling_price, p.archived ? 'Yes' : 'No']),
    ];
    await choosePage(page, 'Products');
    const all = await download(page, page.getByRole('button', { name: 'Export CSV' }));
    check(all.name === 'quarno-products.csv', all.name);
    check(all.bytes.equals(Buffer.from(expectedCsv(productRows(snapshot.products)), 'utf8')), `product bytes: ${JSON.stringify(all.bytes.toString('utf8'))}`);
    const products = readWithPython(all.path);
    check(products.some((r) => r[0] === "'-SUG" && r[1] === `'=Sugar "Fine"` && r[7] === '0.1' && r[8] === '12.5'), `guarded product: ${JSON.stringify(products)}`);

    await page.getByLabel('Search products').fill('tea');
    await choosePage(page, 'Overview');
    await page.getByLabel('Search products').fill('tea');
    await choosePage(page, 'Overview');
    const overview = await download(page, page.getByRole('button', { name: 'Export CSV' }));
    check(overview.name === 'quarno-overview.csv', overview.name);
    check(overview.bytes.equals(Buffer.from(expectedCsv(productRows(snapshot.products)), 'utf8')), 'the sidebar cleared the search, so every active product');
    await page.getByLabel('Search products').fill('sugar');
    const searched = await download(page, page.getByRole('button', { name: 'Export CSV' }));
    const sugar = snapshot.products.filter((p) => p.sku === '-SUG');
    check(searched.bytes.equals(Buffer.from(expectedCsv(productRows(sugar)), 'utf8')), 'the search limits the products report');
  }],

  ['while no snapshot has been loaded nothing can be exported: a failed first load leaves every Export CSV disabled until Retry loads one', async () => {
    const page = await world.newPage();
    let failing = true;
    await page.route('**/api/inventory', (route) =>
      failing && (route.request().postData() ?? '').includes('"snapshot"')
        ? route.fulfill({ contentType: 'application/json', body: '{"error":"The workspace could not be read"}' })
        : route.fallback());
    await page.goto(world.url);
    await page.locator('.signin-switch button:not([disabled])').waitFor();
    await page.getByLabel('Email address').fill(EMAIL);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    const errorLine = page.locator('.page-error');
    await expectText(errorLine, 'Error: The workspace could not be read');
    /** @type {[page: string, button: import('playwright-core').Locator][]} */
    const exports = [
      ['Overview', page.getByRole('button', { name: 'Export CSV' })],
      ['Products', page.getByRole('button', { name: 'Export CSV' })],
      ['Stock ledger', page.getByRole('button', { name: 'Export CSV' })],
      ['Warehouse', page.getByRole('button', { name: 'Export CSV' })],
      ['Settings', page.getByRole('button', { name: 'Export products CSV' })],
    ];
    for (const [name, button] of exports) {
      await choosePage(page, name);
      if (name === 'Settings') await page.getByRole('navigation', { name: 'Settings categories' }).getByRole('button', { name: 'Data & exports' }).click();
      await expectValue(() => button.isDisabled(), true, `${name}: Export CSV is disabled while nothing is loaded`);
    }
    failing = false;
    await errorLine.getByRole('button', { name: 'Retry', exact: true }).click();
    await errorLine.waitFor({ state: 'detached' });
    const report = await download(page, page.getByRole('button', { name: 'Export products CSV' }));
    check(readWithPython(report.path).some((record) => record[0] === 'TEA-01'), 'the report holds the loaded products');
    await choosePage(page, 'Products');
    await expectValue(() => page.getByRole('button', { name: 'Export CSV' }).isEnabled(), true, 'Products: Export CSV is enabled once loaded');
    check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    await page.context().close();
  }],

  ['the products report imports into a fresh workspace as the same products, field by field', async () => {
    // Texts the formula guard protects, a plain number as a SKU, a price
    // with three decimals; the catalogue already holds a guarded name and
    // SKU and stock from the ledger.
    const written = [
      { name: '-2', sku: '+PLUS-2', category: '=Grains', barcode: '-99', unit: '@box', minimum: 3, cost_price: 0.125, selling_price: 1e-7 },
      { name: 'At home', sku: '@AT-4', category: '+1', barcode: '', unit: 'pcs', minimum: 0, cost_price: 1200, selling_price: 1500.5 },
      { name: 'Minus seven', sku: '-7', category: '', barcode: '=1+1', unit: 'kg', minimum: 1, cost_price: 0, selling_price: 0 },
    ];
    for (const product of written) await stockpipe({ command: 'create_product', session: token, ...product });
    const source = await signedInPage();
    await nav(source, 'Products').click();
    await row(source, '@AT-4').waitFor();
    const exported = (await fetchSnapshot(source)).products.filter((product) => !product.archived);
    const report = await download(source, source.getByRole('button', { name: 'Export CSV' }));
    check(report.name === 'quarno-products.csv', report.name);
    const read = readWithPython(report.path);
    check(read.length === exported.length + 1 && read.some((r) => r[0] === '-7' && r[1] === 'Minus seven'), `python: ${JSON.stringify(read)}`);
    await source.context().close();

    const fresh = await startWorld();
    try {
      await registerOwner(fresh.data);
      const page = await signedInPage({ where: fresh });
      await choosePage(page, 'Products');
      await page.getByRole('button', { name: 'Import CSV' }).click();
      const dialog = page.getByRole('dialog', { name: 'Import products from CSV' });
      await dialog.locator('input[type=file]').setInputFiles({ name: report.name, mimeType: 'text/csv', buffer: report.bytes });
      const stocked = exported.filter((product) => product.quantity > 0).length;
      await dialog.getByRole('button', { name: `Import ${exported.length} products` }).click();
      await toast(page, `Imported ${exported.length} products, posted ${stocked} opening balances, skipped 0 rows`);
      const imported = (await fetchSnapshot(page)).products;
      /** @type {(keyof Product)[]} */
      const fields = ['sku', 'name', 'category', 'quantity', 'minimum', 'unit', 'barcode', 'cost_price', 'selling_price', 'archived'];
      const pick = (/** @type {Product} */ product) =>
        /** @type {Product} */ (Object.fromEntries(fields.map((field) => [field, product[field]])));
      const bySku = (/** @type {{ sku: string }} */ a, /** @type {{ sku: string }} */ b) => (a.sku < b.sku ? -1 : a.sku > b.sku ? 1 : 0);
      const expected = exported.map(pick).sort(bySku);
      const got = imported.map(pick).sort(bySku);
      check(JSON.stringify(got) === JSON.stringify(expected), `imported:\n${JSON.stringify(got)}\nexported:\n${JSON.stringify(expected)}`);
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await fresh.stop();
    }
  }],

  ['a long catalogue draws the rows near the view, and scrolling anywhere shows drawn rows, down to the last', async () => {
    const fresh = await startWorld();
    try {
      const page = await longCatalogue(fresh);
      await choosePage(page, 'Products');
      await row(page, 'LONG-001').waitFor();
      const drawn = page.locator('table.product-table tbody tr:not(.spacer)');
      await until(async () => (await drawn.count()) < 60, 'a window of the 300 rows drawn');
      // The row under the middle of the table's column, at the window's
      // half height: a spacer there is a blank stretch of the list.
      const rowAtMiddle = () =>
        page.evaluate(() => {
          const box = document.querySelector('table.product-table')?.getBoundingClientRect();
          const hit = box && document.elementFromPoint(box.left + box.width / 2, window.innerHeight / 2)?.closest('tr');
          return hit && !hit.classList.contains('spacer') ? hit.textContent : null;
        });
      for (const share of [0.25, 0.5, 0.8, 1]) {
        await page.evaluate((to) => window.scrollTo(0, (document.documentElement.scrollHeight - window.innerHeight) * to), share);
        await until(async () => /LONG-\d{3}/.test((await rowAtMiddle()) ?? ''), `a drawn row in the middle of the window, scrolled ${share * 100}% down`);
      }
      await row(page, 'LONG-300').waitFor();
      await row(page, 'LONG-001').waitFor({ state: 'detached' });
      await page.evaluate(() => window.scrollTo(0, 0));
      await row(page, 'LONG-001').waitFor();
      await row(page, 'LONG-300').waitFor({ state: 'detached' });
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await fresh.stop();
    }
  }],

  ['a page chosen in the sidebar or by an overview link opens at its top with its list drawn from the first row; the page shown, chosen again, stays put', async () => {
    const fresh = await startWorld();
    try {
      const page = await longCatalogue(fresh);
      // Where the window stands, and the page's title and whether it stands whole in the window.
      const place = () =>
        page.evaluate(() => {
          const title = document.querySelector('main .page-title h1');
          const box = title?.getBoundingClientRect();
          return { scrollY: Math.round(window.scrollY), title: title?.textContent, titleInView: box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight };
        });
      /** @type {Awaited<ReturnType<typeof place>> | undefined} */
      let seen;
      const scrolledDown = async (/** @type {string} */ what) => {
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        await until(async () => (seen = await place()).scrollY > 1_000, () => `${what} scrolled far down: ${JSON.stringify(seen)}`);
        return seen?.scrollY;
      };
      const brand = page.getByRole('link', { name: 'Quarno Inventory overview' });
      // The ledger lists the newest movement first.
      /** @type {[width: number, height: number, from: string, to: string, title: string, first: string | null, last: string | null][]} */
      const switches = [
        [1440, 900, 'Products', 'Stock ledger', 'Stock ledger', 'LONG-300', 'LONG-001'],
        [900, 650, 'Stock ledger', 'Products', 'Products', 'LONG-001', 'LONG-300'],
        [900, 650, 'Products', 'Partners', 'Partners', null, null],
        [900, 650, 'Stock ledger', 'the brand', 'Inventory overview', null, null],
        [900, 650, 'Overview', 'its link to the catalogue', 'Products', 'LONG-001', 'LONG-300'],
      ];
      for (const [width, height, from, to, title, first, last] of switches) {
        await page.setViewportSize({ width, height });
        await choosePage(page, from);
        await scrolledDown(`${from} at ${width} px`);
        if (to === 'the brand') await brand.click();
        else if (to === 'its link to the catalogue') await page.getByRole('button', { name: 'Explore 300 products' }).click();
        else await choosePage(page, to);
        await until(async () => {
          seen = await place();
          return seen.scrollY === 0 && seen.title === title && seen.titleInView;
        }, () => `${to}, chosen at ${width} px from ${from} scrolled down, opens at its top with its title in view: ${JSON.stringify(seen)}`);
        // The windowed list follows the window back to its top.
        if (first !== null) await row(page, first).waitFor();
        if (last !== null) await row(page, last).waitFor({ state: 'detached' });
      }

      // Chosen again, the page shown is not sent to its top; the choice
      // still clears the search, which tells it has been drawn. (Rows
      // measured as they are drawn again may move the list's end, and the
      // window with it, by a few rows: hundreds of pixels down a list of
      // 24,000, none of them to its top.)
      await page.getByLabel('Search products').fill('LONG-');
      await row(page, 'LONG-001').waitFor();
      const before = (await scrolledDown('the catalogue, searched')) ?? 0;
      await nav(page, 'Products').click();
      await expectValue(() => page.getByLabel('Search products').inputValue(), '', 'choosing the page shown clears the search');
      seen = await place();
      check(seen.scrollY > before / 2 && !seen.titleInView, `Products, chosen again, stays down the list near ${before}: ${JSON.stringify(seen)}`);
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await fresh.stop();
    }
  }],

  ['long lists keep what the browser gave: steady columns, the focused control, every row in print', async () => {
    const fresh = await startWorld();
    try {
      const owner = (await registerOwner(fresh.data)).token;
      const number = (/** @type {number} */ at) => String(at + 1).padStart(3, '0');
      // A few names far longer than the rest, spread down the list: columns
      // sized by the drawn rows alone would move as these come into view.
      const name = (/** @type {number} */ at) => (at % 37 === 20 ? `Shelf item ${number(at)} in the long-handled bulk storage crate` : `Shelf item ${number(at)}`);
      const rows = Array.from({ length: 300 }, (_, at) => ({ name: name(at), sku: `LONG-${number(at)}`, opening_stock: at + 1, selling_price: at + 1.25 }));
      await stockpipe({ command: 'import_products', session: owner, rows, location: 1 }, fresh.data);
      const page = await signedInPage({ where: fresh, options: { viewport: { width: 1440, height: 900 } } });
      const scrollTo = (/** @type {number} */ share) =>
        page.evaluate((to) => window.scrollTo(0, (document.documentElement.scrollHeight - window.innerHeight) * to), share);
      // Every header cell's left edge and width, as one text.
      const headerPlaces = (/** @type {string} */ table) =>
        page.locator(`${table} thead th`).evaluateAll((cells) =>
          cells.map((cell) => `${Math.round(cell.getBoundingClientRect().left)}+${Math.round(cell.getBoundingClientRect().width)}`).join(' '),
        );
      const rowAtMiddle = (/** @type {string} */ table) =>
        page.evaluate((selector) => {
          const box = document.querySelector(selector)?.getBoundingClientRect();
          return box && document.elementFromPoint(box.left + 40, window.innerHeight / 2)?.closest('tr[aria-rowindex]')?.textContent;
        }, table);

      /** @type {[string, string][]} */
      const tables = [['Products', 'table.product-table'], ['Stock ledger', 'table.ledger-table']];
      for (const [pageName, table] of tables) {
        await choosePage(page, pageName);
        await page.locator(`${table} tbody tr[aria-rowindex]`).first().waitFor();
        const top = await headerPlaces(table);
        for (const share of [0.15, 0.35, 0.55, 0.75, 1, 0]) {
          await scrollTo(share);
          await until(async () => /LONG-\d{3}/.test((await rowAtMiddle(table)) ?? ''), `${pageName}: a drawn row in the middle of the window, scrolled ${share * 100}% down`);
          const here = await headerPlaces(table);
          check(here === top, `${pageName}: the header cells keep their places ${share * 100}% down: ${here}, at the top ${top}`);
        }
      }

      // A row far below the window is met by the browser's find, the page
      // scrolls to it, and the table then draws that row in view; its text
      // then stands once in what find searches.
      // The texts find searches: the drawn rows, and the lines kept for find
      // that are not hidden from it.
      const timesFindable = (/** @type {string} */ text) =>
        page.evaluate((wanted) => {
          const drawn = [...document.querySelectorAll('tbody tr[aria-rowindex]')];
          const kept = [...document.querySelectorAll('.find-rows div:not(:has(div))')].filter((line) => getComputedStyle(line).visibility !== 'hidden');
          return [...drawn, ...kept].map((part) => part.textContent).join('\n').split(wanted).length - 1;
        }, text);
      // The ledger lists the newest movement first.
      /** @type {[string, string, string, string][]} */
      const finds = [['Products', 'table.product-table', 'LONG-001', 'LONG-280'], ['Stock ledger', 'table.ledger-table', 'LONG-300', 'LONG-020']];
      for (const [pageName, table, first, far] of finds) {
        await choosePage(page, pageName);
        await scrollTo(0);
        await row(page, first).waitFor();
        await row(page, far).waitFor({ state: 'detached' });
        await until(() => findInPage(page, far), `${pageName}: find meets ${far}, far below the window`);
        await until(() => rowInView(page, table, far), `${pageName}: the row found is drawn in view`);
        await expectValue(() => timesFindable(far), 1, `${pageName}: the row found stands once for find`);
        await page.evaluate(() => window.getSelection()?.removeAllRanges());
        await scrollTo(0);
        await row(page, first).waitFor();
      }

      await choosePage(page, 'Products');
      const edit = row(page, 'LONG-002').getByRole('button', { name: 'Edit' });
      await edit.focus();
      await page.mouse.move(720, 450);
      for (let turn = 0; turn < 15; turn += 1) await page.mouse.wheel(0, 2000);
      await row(page, 'LONG-300').waitFor();
      const focused = () => page.evaluate(() => `${document.activeElement?.closest('tr')?.querySelector('small')?.textContent} ${document.activeElement?.textContent}`);
      await expectValue(focused, 'LONG-002 Edit', 'the row scrolled far away keeps the focus on its Edit button');
      await page.keyboard.press('Tab');
      await expectValue(focused, 'LONG-002 Archive', 'Tab goes on to the next control of that row');

      // Printed, the list holds every row: the first, the last and those
      // between, though the window shows a few dozen.
      const folder = await mkdtemp(join(tmpdir(), 'orvex-print-'));
      try {
        await page.pdf({ path: join(folder, 'products.pdf') });
        const read = spawnSync('pdftotext', [join(folder, 'products.pdf'), '-'], { encoding: 'utf8' });
        check(read.status === 0, `pdftotext (poppler-utils, see scripts/install-deps.sh) failed: ${read.error ?? read.stderr}`);
        const printed = Array.from({ length: 300 }, (_, at) => `LONG-${number(at)}`).filter((sku) => !read.stdout.includes(sku));
        check(printed.length === 0, `every product printed; missing ${printed.length}: ${printed.slice(0, 5).join(', ')}`);
        // The sheet is narrower than the window: each row is printed whole,
        // its prices and its actions included, not cut at the panel's edge.
        const unpriced = Array.from({ length: 300 }, (_, at) => `/ ${at + 1}.25`).filter((price) => !read.stdout.includes(price));
        check(unpriced.length === 0, `every price printed; missing ${unpriced.length}: ${unpriced.slice(0, 5).join(', ')}`);
        const archives = read.stdout.match(/\bArchive\b/g)?.length ?? 0;
        check(archives === 300, `every row's actions printed; "Archive" printed ${archives} times`);
      } finally {
        await rm(folder, { recursive: true, force: true });
      }
      await until(async () => (await page.locator('table.product-table tbody tr[aria-rowindex]').count()) < 80, 'a window of rows again after printing');
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await fresh.stop();
    }
  }],

  ['a catalogue of over a thousand products prints every row once, in order, each page under the header', async () => {
    const fresh = await startWorld();
    const folder = await mkdtemp(join(tmpdir(), 'orvex-print-long-'));
    try {
      const owner = (await registerOwner(fresh.data)).token;
      // Past a thousand rows the list prints as more than one table; the
      // second begins with BULK-1001.
      const count = 1_203;
      const number = (/** @type {number} */ at) => String(at + 1).padStart(4, '0');
      const sku = (/** @type {number} */ at) => `BULK-${number(at)}`;
      const rows = Array.from({ length: count }, (_, at) => ({ name: `Bulk item ${number(at)}`, sku: sku(at), opening_stock: 1 }));
      await stockpipe({ command: 'import_products', session: owner, rows, location: 1 }, fresh.data);
      const page = await signedInPage({ where: fresh, options: { viewport: { width: 1440, height: 900 } } });
      await choosePage(page, 'Products');
      await row(page, sku(0)).waitFor();
      await page.pdf({ path: join(folder, 'catalogue.pdf') });
      const read = spawnSync('pdftotext', [join(folder, 'catalogue.pdf'), '-'], { encoding: 'utf8', maxBuffer: 1 << 28 });
      check(read.status === 0, `pdftotext (poppler-utils, see scripts/install-deps.sh) failed: ${read.error ?? read.stderr}`);
      const pages = read.stdout.split('\f').filter((text) => text.trim() !== '');
      const skusOf = (/** @type {string} */ text) => text.match(/BULK-\d{4}/g) ?? [];
      const printed = pages.flatMap(skusOf);
      const expected = Array.from({ length: count }, (_, at) => sku(at));
      const firstWrong = expected.findIndex((wanted, at) => printed[at] !== wanted);
      check(printed.length === count && firstWrong === -1, `every product printed once, in order: ${printed.length} printed, first difference at ${firstWrong} (${printed[firstWrong]} for ${expected[firstWrong]})`);
      // The header's letters are spaced apart: the text is read without spaces.
      const headed = (/** @type {string} */ text) => text.replace(/\s+/g, '').includes('PRODUCT/SKU');
      const headless = pages.map((text, at) => (skusOf(text).length > 0 && !headed(text) ? at + 1 : 0)).filter((at) => at > 0);
      check(headless.length === 0, `every printed page of rows has the header; pages without it: ${headless.join(', ')}`);
      const opening = pages.find((text) => text.includes(sku(1000)));
      check(opening !== undefined && skusOf(opening)[0] === sku(1000), `the second part starts a page: its page begins with ${opening && skusOf(opening)[0]}`);
      await until(async () => (await page.locator('table.product-table').count()) === 1, 'one table again after printing');
      await until(async () => (await page.locator('table.product-table tbody tr[aria-rowindex]').count()) < 80, 'a window of rows again after printing');
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    } finally {
      await rm(folder, { recursive: true, force: true });
      await fresh.stop();
    }
  }],

  ['polling brings in a product written elsewhere within one period, pauses for a dialog, and not at all when manual', async () => {
    const page = await signedInPage({ clock: true });
    const loads = await snapshotCounter(page);
    await choosePage(page, 'Products');
    await pauseClock(page);
    await writeProduct('Polled One', 'POLL-1');
    await page.clock.runFor(3_000);
    await row(page, 'POLL-1').waitFor();

    await page.getByRole('button', { name: 'Add product' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add a product' });
    await dialog.waitFor();
    await writeProduct('Polled Two', 'POLL-2');
    const before = loads();
    await page.clock.runFor(9_000);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    check(loads() === before, 'no load while the product dialog is open');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.clock.runFor(2_900);
    check(loads() === before, 'the timer starts afresh when the dialog closes');
    await page.clock.runFor(200);
    await row(page, 'POLL-2').waitFor();
    // Loads pass the counter before their answers reach the page, so one
    // started wrongly while the dialog was open is counted by now.
    check(loads() === before + 1, `one timed load after the dialog closed (${loads() - before})`);

    // The toast leaves 4,000 ms after its text last changed.
    await row(page, 'POLL-2').getByRole('button', { name: 'Archive' }).click();
    await toast(page, 'Product archived');
    await page.clock.runFor(3_900);
    check((await page.locator('#toast').count()) === 1, 'still shown before 4,000 ms');
    await page.clock.runFor(200);
    await page.locator('#toast').waitFor({ state: 'detached' });
    await page.context().close();

    const manual = await signedInPage({ clock: true, manualOnly: true });
    const manualLoads = await snapshotCounter(manual);
    await nav(manual, 'Products').click();
    await pauseClock(manual);
    await writeProduct('Manual Three', 'MAN-3');
    await manual.clock.runFor(65_000);
    await manual.evaluate(() => window.dispatchEvent(new Event('focus')));
    check(manualLoads() === 0, `manual only loads nothing by itself (${manualLoads()})`);
    check((await row(manual, 'MAN-3').count()) === 0, 'the new product is not shown yet');
    await nav(manual, 'Overview').click();
    await manual.getByRole('button', { name: 'Refresh' }).click();
    await nav(manual, 'Products').click();
    await row(manual, 'MAN-3').waitFor();
    check(manualLoads() === 1, `only the asked-for load came (${manualLoads()})`);
    await manual.context().close();
  }],

  ['a slow load is never overtaken: timed loads wait for it, and loads asked for meanwhile follow it once', async () => {
    const page = await signedInPage({ clock: true });
    await choosePage(page, 'Products');
    await pauseClock(page);
    const slow = { operations: { locations: [], balances: [], orders: [], counts: [], partners: [], documents: [], fulfillments: [] }, movements: [],
      products: [{ id: 999, name: 'Slow product', sku: 'SLOW', category: '', barcode: '', unit: 'pcs', minimum: 0, quantity: 0, cost_price: 0, selling_price: 0, archived: false }] };
    /** @type {(value?: unknown) => void} */
    let release = () => {};
    const releasing = new Promise((done) => (release = done));
    let snapshots = 0;
    let released = false;
    // Loads that reached the relay while the slow one was held.
    let overtaking = 0;
    // Read through a function: the count grows in the route handler, which
    // the narrowing of each check cannot see.
    const snapshotsSoFar = () => snapshots;
    await page.route('**/api/inventory', async (route) => {
      if (!(route.request().postData() ?? '').includes('"snapshot"')) return route.continue();
      snapshots += 1;
      if (snapshots > 1 && !released) overtaking += 1;
      if (snapshots === 1) {
        await releasing;
        await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ data: slow }) });
      } else if (snapshots === 2) {
        await route.fulfill({ contentType: 'application/json', body: '{"error":"Following load failed"}' });
      } else await route.continue();
    });
    await page.clock.runFor(3_000);
    // The timed load's request comes from the snapshot worker on its own
    // time: it is held once it reaches the route.
    await until(() => snapshotsSoFar() === 1, () => `the timed load is under way (${snapshots})`);
    await page.clock.runFor(9_000);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    released = true;
    release();
    // The slow answer applies; the loads asked for meanwhile become one, whose
    // failure keeps the slow answer on screen.
    await row(page, 'SLOW').waitFor();
    await expectText(page.locator('.page-error'), 'Error: Following load failed');
    check(snapshotsSoFar() === 2, `the focus loads became one (${snapshots})`);
    check(overtaking === 0, `one load at a time (${overtaking} came while the slow one was held)`);
    await row(page, 'SLOW').waitFor();
    await page.clock.runFor(3_000);
    await row(page, 'TEA-01').waitFor();
    await page.locator('.page-error').waitFor({ state: 'detached' });
    check(snapshotsSoFar() === 3, `the timed load came a period after the last one ended (${snapshots})`);
    await page.context().close();
  }],

  ['the pages have no serious accessibility finding in either palette', async () => {
    const page = await signedInPage({ options: { bypassCSP: true, reducedMotion: 'reduce' } });
    await page.addScriptTag({ content: axeSource });
    const findings = [];
    for (const name of ['Overview', 'Products', 'Stock ledger']) {
      await choosePage(page, name);
      await expectText(page.locator('.topbar-current'), name);
      for (const theme of ['light', 'dark']) {
        await page.evaluate((value) => document.body.setAttribute('data-theme', value), theme);
        const result = await page.evaluate(async () => /** @type {typeof window & { axe: typeof import('axe-core') }} */ (window).axe.run(document, { resultTypes: ['violations'] }));
        for (const violation of result.violations) {
          if (violation.impact === 'serious' || violation.impact === 'critical') {
            findings.push(`${name} ${theme} ${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).slice(0, 4).join(', ')}`);
          }
        }
      }
    }
    check(findings.length === 0, findings.join('\n'));
    await page.context().close();
  }],
]);

// The pages in both palettes and three sizes, for people to look at.
const unsaved = await saveArtefacts('workspace', 'screenshots of the pages in both palettes', async () => {
  const page = sharedPage;
  // No transitions, so a palette switch is complete when it is drawn.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const capture = async (/** @type {string} */ name) => {
    for (const theme of ['light', 'dark']) {
      await page.evaluate((value) => document.body.setAttribute('data-theme', value), theme);
      await page.screenshot({ path: await screenshotFile(`${name}-${theme}.png`), fullPage: true });
    }
  };
  /** @type {[width: number, height: number][]} */
  const sizes = [[1440, 960], [1200, 900], [900, 650]];
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    for (const name of ['Overview', 'Products', 'Stock ledger']) {
      if (width === 1200 && name !== 'Overview') continue;
      await choosePage(page, name);
      await expectText(page.locator('.topbar-current'), name);
      await capture(`workspace-${name.toLowerCase().replace(' ', '-')}-${width}`);
    }
  }
  await page.setViewportSize({ width: 1440, height: 960 });
  await choosePage(page, 'Products');
  await page.getByRole('button', { name: 'Add product' }).click();
  await page.getByRole('dialog', { name: 'Add a product' }).waitFor();
  await capture('workspace-product-dialog-1440');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Shortcuts' }).click();
  await page.locator('.topbar-help').waitFor();
  await capture('workspace-shortcuts-1440');
  await page.keyboard.press('Escape');
  await page.locator('.topbar-help').waitFor({ state: 'detached' });
  await page.context().close();
});
await world.stop();
process.exitCode = failed || unsaved ? 1 : 0;
