// Warehouse timings in Chromium through the relay, on a workspace of 10,000
// products: the Warehouse and Partners pages drawn after a snapshot answer,
// each "Add line" of a 200-line purchase order, the longest main-thread task
// while snapshots with unchanged products arrive with the dialog open, and
// the time to an enabled print button for 1,000 and 10,000 labels. Also
// reading and mapping 5,000 CSV rows against papaparse on the same text.
// Run by hand after the page and stockpipe are built:
//   ORVEX_STOCKPIPE=... node bench/warehouse_timing.mjs
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { STOCKPIPE, runBridge, startWorld } from '../web/e2e/harness.mjs';

const root = new URL('..', import.meta.url).pathname;
const web = join(root, 'web');
const require = createRequire(join(web, 'package.json'));
const PASSWORD = 'correct horse battery';
const median = (/** @type {number[]} */ values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

async function csvReading() {
  const { build } = require('esbuild');
  // papaparse ships no types: the one call made here is typed by hand.
  /** @type {{ parse(text: string, options: { skipEmptyLines: 'greedy' }): { data: [string, string, string, string, string, string, string, string, string][] } }} */
  const Papa = createRequire(join(web, 'package.json'))('papaparse');
  const bundled = await build({
    entryPoints: [join(web, 'src/features/import/csv.ts'), join(web, 'src/features/import/catalogueFixture.ts')],
    bundle: true, write: false, format: 'esm', alias: { '@': join(web, 'src') }, outdir: 'out',
  });
  const load = async (/** @type {number} */ index) => {
    const module = bundled.outputFiles[index];
    if (module === undefined) throw new Error(`esbuild gave no bundle ${index}`);
    return import(`data:text/javascript;base64,${Buffer.from(module.text).toString('base64')}`);
  };
  const { csvToImportRows } = await load(0);
  const { spreadsheetCatalogue } = await load(1);
  const text = spreadsheetCatalogue(5000);
  // The floor: papaparse reading the same text, then the same mapping by
  // column position.
  const floor = () => Papa.parse(text.slice(1), { skipEmptyLines: 'greedy' }).data.slice(1).map((cells) => ({
    sku: cells[0].trim(), name: cells[1].trim(), category: cells[2].trim(), unit: cells[3].trim() || 'pcs', barcode: cells[4].trim(),
    minimum: Number(cells[5]), cost_price: Number(cells[6]), selling_price: Number(cells[7]), opening_stock: Number(cells[8]),
  }));
  const time = (/** @type {() => unknown} */ work) => {
    /** @type {number[]} */
    const runs = [];
    for (let run = 0; run < 15; run += 1) {
      const started = performance.now();
      work();
      runs.push(performance.now() - started);
    }
    return median(runs.slice(5));
  };
  time(floor);
  const ours = time(() => csvToImportRows(text));
  const theirs = time(floor);
  process.stdout.write(`CSV, 5,000 rows: ours ${ours.toFixed(1)} ms, papaparse ${theirs.toFixed(1)} ms, ratio ${(ours / theirs).toFixed(2)} (goal <= 3)\n`);
}

// Main-thread tasks over 50 ms during 10 s of ordinary polling.
/** @param {import('playwright-core').Page} page */
async function longTasks(page) {
  const { seen, loads } = await page.evaluate(async () => {
    /** @type {number[]} */
    const durations = [];
    const observer = new PerformanceObserver((list) => durations.push(...list.getEntries().map((entry) => entry.duration)));
    observer.observe({ type: 'longtask' });
    const count = () => performance.getEntriesByType('resource').filter((item) => item.name.endsWith('/api/inventory')).length;
    const before = count();
    await new Promise((done) => setTimeout(done, 10_000));
    observer.disconnect();
    return { seen: durations, loads: count() - before };
  });
  return { loads, longest: seen.length === 0 ? 'under 50' : Math.max(...seen).toFixed(0) };
}

async function pageTimings() {
  const world = await startWorld();
  const page = await world.newPage();
  await page.goto(world.url);
  await page.getByRole('button', { name: 'Sign up' }).click();
  for (const [label, value] of /** @type {[string, string][]} */ ([['Business / institute name *', 'Bench'], ['Full name *', 'Bench'], ['Registered email *', 'bench@example.com'],
    ['Contact number *', '1'], ['Address line 1 (Street / Building) *', 'Road']])) await page.getByLabel(label).fill(value);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByLabel('Confirm password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  const nav = page.getByRole('navigation', { name: 'Workspace pages' });
  await nav.waitFor();

  const stockpipe = (/** @type {Record<string, unknown>} */ request) => runBridge(STOCKPIPE, request, world.data);
  const login = await stockpipe({ command: 'auth', auth: { action: 'login', email: 'bench@example.com', password: PASSWORD }, session: null });
  const session = login.token;
  const location = (await stockpipe({ command: 'snapshot', session })).operations.locations[0].id;
  for (let batch = 0; batch < 2; batch += 1) {
    const rows = Array.from({ length: 5000 }, (_, index) => {
      const number = batch * 5000 + index;
      return { name: `Bench item ${number}`, sku: `B-${number}`, category: number < 1000 ? 'Thousand' : 'Rest', barcode: `BC${number}`, unit: 'pcs',
        minimum: 0, opening_stock: number % 10 === 0 ? 5 : 0, cost_price: 1, selling_price: 2 };
    });
    await stockpipe({ command: 'import_products', rows, location, session });
  }
  for (let index = 0; index < 20; index += 1) {
    await stockpipe({ command: 'warehouse_operation', operation: { action: 'save_partner', id: null, kind: 'supplier', name: `Supplier ${index}`, phone: '', email: '', address: '', notes: '' }, session });
  }
  await page.reload();
  await nav.waitFor();

  // A page chosen in the sidebar until its content is drawn, from the
  // snapshot already held.
  for (const [name, heading] of /** @type {[string, string][]} */ ([['Warehouse', 'Stock by location'], ['Partners', 'Supplier 0']])) {
    /** @type {number[]} */
    const runs = [];
    for (let run = 0; run < 5; run += 1) {
      await nav.getByRole('button', { name: 'Overview', exact: true }).click();
      const started = performance.now();
      await nav.getByRole('button', { name, exact: true }).click();
      await page.getByText(heading, { exact: true }).first().waitFor();
      runs.push(performance.now() - started);
    }
    process.stdout.write(`${name} page: drawn ${median(runs).toFixed(0)} ms after the click (median of 5)\n`);
  }

  // For comparison: the same refreshes on the light Partners page.
  await nav.getByRole('button', { name: 'Partners', exact: true }).click();
  const baseline = await longTasks(page);
  process.stdout.write(`refresh on the Partners page: ${baseline.loads} snapshot loads in 10 s, longest main-thread task ${baseline.longest} ms\n`);

  await nav.getByRole('button', { name: 'Warehouse', exact: true }).click();
  await page.locator('[data-tour-action="purchase"]').click();
  const dialog = page.locator('#warehouse-operation-dialog');
  await dialog.waitFor();
  const addLine = await page.evaluate(async () => {
    const button = [...document.querySelectorAll('#warehouse-operation-dialog button')].find((item) => item.textContent === 'Add line');
    if (!(button instanceof HTMLButtonElement)) throw new Error('no "Add line" button');
    /** @type {number[]} */
    const times = [];
    for (let line = 1; line < 200; line += 1) {
      const started = performance.now();
      button.click();
      await new Promise((done) => setTimeout(done, 0));
      void document.body.offsetHeight;
      times.push(performance.now() - started);
    }
    return times;
  });
  const lines = await dialog.locator('.order-line').count();
  process.stdout.write(`Add line, 10,000 products: median ${median(addLine).toFixed(1)} ms, longest ${Math.max(...addLine).toFixed(1)} ms over ${addLine.length} clicks; ${lines} lines, button disabled: ${await dialog.getByRole('button', { name: 'Add line' }).isDisabled()} (goal <= 50 ms each)\n`);

  const tasks = await longTasks(page);
  process.stdout.write(`refresh with the 200-line dialog open: ${tasks.loads} snapshot loads in 10 s, longest main-thread task ${tasks.longest} ms (goal < 100 ms)\n`);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  for (const [search, count] of /** @type {[string, number][]} */ ([['thousand', 1000], ['', 10000]])) {
    await nav.getByRole('button', { name: 'Products', exact: true }).click();
    if (search !== '') await page.getByLabel('Search products').fill(search);
    const started = performance.now();
    await page.getByRole('button', { name: 'Print product labels' }).click();
    const print = page.getByRole('dialog').getByRole('button', { name: 'Print / Save PDF' });
    await print.waitFor();
    while (await print.isDisabled()) await page.waitForTimeout(10);
    process.stdout.write(`${count} labels: print button enabled after ${(performance.now() - started).toFixed(0)} ms\n`);
    await page.keyboard.press('Escape');
    await page.getByLabel('Search products').fill('');
  }
  await world.stop();
}

await csvReading();
await pageTimings();
