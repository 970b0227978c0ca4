// Warehouse timings in Chromium through the relay, on a workspace of 10,000
// products: the Warehouse and Partners pages drawn after a snapshot answer,
// each "Add line" of a 200-line purchase order, the longest main-thread task
// while snapshots with unchanged products arrive with the dialog open, and
// for 1,000, 1,505 and 10,000 labels the time from the preview's opening to
// its enabled print button and the longest main-thread task between them,
// each against the floor of drawing one slice of 20 labels. Also
// reading and mapping 5,000 CSV rows against papaparse on the same text.
// Run by hand after the page and stockpipe are built:
//   ORVEX_STOCKPIPE=... node bench/warehouse_timing.mjs
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { STOCKPIPE, choosePage, runBridge, startWorld, until } from '../web/e2e/harness.mjs';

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
  // Snapshot loads counted as the browser finishes them: the snapshot
  // worker fetches them, out of the page's own resource timings.
  let loads = 0;
  /** @param {import('playwright-core').Request} request */
  const finished = (request) => {
    if ((request.postData() ?? '').includes('"snapshot"')) loads += 1;
  };
  page.on('requestfinished', finished);
  const seen = await page.evaluate(async () => {
    /** @type {number[]} */
    const durations = [];
    const observer = new PerformanceObserver((list) => durations.push(...list.getEntries().map((entry) => entry.duration)));
    observer.observe({ type: 'longtask' });
    await new Promise((done) => setTimeout(done, 10_000));
    observer.disconnect();
    return durations;
  });
  page.off('requestfinished', finished);
  return { loads, longest: seen.length === 0 ? 'under 50' : Math.max(...seen).toFixed(0) };
}

/** What the page records of one label sheet. @typedef {{ click?: number, open?: number, ready?: number, labels?: number, tasks: [number, number][] }} LabelSheetWatch */
/** @typedef {typeof window & { labelSheet?: LabelSheetWatch }} WatchingWindow */

// In the page, before "Print product labels" is clicked: the moments of the
// click (the input event's own time), of the preview's opening and of the
// paint that shows its print button enabled, and the main-thread tasks over
// 50 ms meanwhile.
function watchLabelSheet() {
  const held = /** @type {WatchingWindow} */ (window);
  /** @type {LabelSheetWatch} */
  const sheet = { tasks: [] };
  held.labelSheet = sheet;
  const tasks = new PerformanceObserver((list) => sheet.tasks.push(...list.getEntries().map((entry) => /** @type {[number, number]} */ ([entry.startTime, entry.duration]))));
  tasks.observe({ type: 'longtask' });
  document.addEventListener('click', (event) => (sheet.click ??= event.timeStamp), { capture: true, once: true });
  const moments = new MutationObserver(() => {
    const button = document.querySelector('dialog.print-preview .print-preview-bar .primary');
    if (!(button instanceof HTMLButtonElement)) return;
    sheet.open ??= performance.now();
    if (button.disabled) return;
    moments.disconnect();
    const frame = document.querySelector('dialog.print-preview iframe');
    sheet.labels = frame instanceof HTMLIFrameElement ? frame.contentDocument?.querySelectorAll('.label svg').length ?? 0 : 0;
    // Ready once the enabled button is painted; the task that enabled it
    // has ended by then.
    requestAnimationFrame(() =>
      setTimeout(() => {
        sheet.ready = performance.now();
        tasks.disconnect();
      }, 0),
    );
  });
  moments.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled'] });
}

/** @typedef {typeof window & { pageDrawn?: { click?: number, painted?: number } }} PageWatchingWindow */

// In the page, before a page is chosen: the click's own time, and the paint
// after the first change that shows an element whose text is `heading`.
/** @param {string} heading */
function watchPageDrawn(heading) {
  const held = /** @type {PageWatchingWindow} */ (window);
  /** @type {{ click?: number, painted?: number }} */
  const watch = {};
  held.pageDrawn = watch;
  document.addEventListener('click', (event) => (watch.click ??= event.timeStamp), { capture: true, once: true });
  const shown = () => [...document.querySelectorAll('h2, strong')].some((element) => element.textContent === heading);
  const changes = new MutationObserver(() => {
    if (!shown()) return;
    changes.disconnect();
    requestAnimationFrame(() => setTimeout(() => (watch.painted = performance.now()), 0));
  });
  changes.observe(document.body, { subtree: true, childList: true });
}

// What watchPageDrawn saw: the click to the paint, in milliseconds.
async function pageDrawnTime() {
  const held = /** @type {PageWatchingWindow} */ (window);
  for (let tries = 0; tries < 500 && held.pageDrawn?.painted === undefined; tries += 1) await new Promise((done) => setTimeout(done, 10));
  const watch = held.pageDrawn;
  if (watch?.click === undefined || watch.painted === undefined) throw new Error('the page drawn was not watched');
  return watch.painted - watch.click;
}

// What watchLabelSheet saw, in milliseconds: click to open, open to ready,
// click to ready,
// and the longest task that ran between the opening and the enabling (null
// when none reached 50 ms).
async function labelSheetTimes() {
  const held = /** @type {WatchingWindow} */ (window);
  // The paint after the enabling, within a few seconds of the driver seeing it.
  for (let tries = 0; tries < 500 && held.labelSheet?.ready === undefined; tries += 1) await new Promise((done) => setTimeout(done, 10));
  const sheet = held.labelSheet;
  if (sheet?.click === undefined || sheet.open === undefined || sheet.ready === undefined) throw new Error('the label sheet was not watched');
  const { open, ready } = sheet;
  const during = sheet.tasks.filter(([start, duration]) => start + duration > open && start < ready).map(([, duration]) => duration);
  return { opened: open - sheet.click, ready: ready - open, waited: ready - sheet.click, labels: sheet.labels ?? 0, longest: during.length === 0 ? null : Math.max(...during) };
}

// The floor, in the same page and run: `count` of the drawn sheet's cards
// written into an empty copy of the sheet in a frame as wide as the
// preview's and laid out at once (the work of one slice), median of 5.
// It follows the machine's speed and load as the sheet's drawing does, and
// does not depend on how the page slices its drawing.
/** @param {number} count */
async function sliceFloor(count) {
  const preview = document.querySelector('dialog.print-preview iframe');
  if (!(preview instanceof HTMLIFrameElement) || !preview.contentDocument) throw new Error('no preview frame');
  const cards = [...preview.contentDocument.querySelectorAll('.label')].slice(0, count).map((card) => card.outerHTML).join('');
  const style = preview.contentDocument.head.innerHTML;
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.style.cssText = `position: fixed; left: 0; top: 0; width: ${preview.clientWidth}px; height: ${preview.clientHeight}px; border: 0; opacity: 0`;
  frame.srcdoc = `<!doctype html><html><head>${style}</head><body><div class="grid"></div></body></html>`;
  await new Promise((done) => {
    frame.addEventListener('load', done, { once: true });
    document.body.append(frame);
  });
  const grid = frame.contentDocument?.querySelector('.grid');
  if (!grid) throw new Error('no grid in the floor frame');
  /** @type {number[]} */
  const runs = [];
  for (let run = 0; run < 5; run += 1) {
    grid.replaceChildren();
    grid.getBoundingClientRect();
    await new Promise((done) => setTimeout(done, 0));
    const started = performance.now();
    grid.insertAdjacentHTML('beforeend', cards);
    grid.getBoundingClientRect();
    runs.push(performance.now() - started);
  }
  frame.remove();
  return [...runs].sort((a, b) => a - b)[2] ?? NaN;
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
      return { name: `Bench item ${number}`, sku: `B-${number}`, category: number < 1000 ? 'Labels 1000' : number < 1505 ? 'Labels 1505' : 'Rest', barcode: `BC${number}`, unit: 'pcs',
        minimum: 0, opening_stock: number % 10 === 0 ? 5 : 0, cost_price: 1, selling_price: 2 };
    });
    await stockpipe({ command: 'import_products', rows, location, session });
  }
  for (let index = 0; index < 20; index += 1) {
    await stockpipe({ command: 'warehouse_operation', operation: { action: 'save_partner', id: null, kind: 'supplier', name: `Supplier ${index}`, phone: '', email: '', address: '', notes: '' }, session });
  }
  await page.reload();
  await nav.waitFor();

  // A page chosen in the sidebar, from the click as the page took it to the
  // paint that first shows the page's content, from the snapshot already
  // held.
  for (const [name, heading] of /** @type {[string, string][]} */ ([['Warehouse', 'Stock by location'], ['Partners', 'Supplier 0']])) {
    /** @type {number[]} */
    const runs = [];
    for (let run = 0; run < 5; run += 1) {
      await choosePage(page, 'Overview');
      await page.evaluate(watchPageDrawn, heading);
      await choosePage(page, name);
      runs.push(await page.evaluate(pageDrawnTime));
    }
    process.stdout.write(`${name} page: drawn ${median(runs).toFixed(0)} ms after the click (median of 5)\n`);
  }

  // For comparison: the same refreshes on the light Partners page.
  await choosePage(page, 'Partners');
  const baseline = await longTasks(page);
  process.stdout.write(`refresh on the Partners page: ${baseline.loads} snapshot loads in 10 s, longest main-thread task ${baseline.longest} ms\n`);

  await choosePage(page, 'Warehouse');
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

  for (const [search, count] of /** @type {[string, number][]} */ ([['labels 1000', 1000], ['labels 1', 1505], ['', 10000]])) {
    await choosePage(page, 'Products');
    if (search !== '') await page.getByLabel('Search products').fill(search);
    // The list follows the search when the page has time: print once it lists them.
    await page.locator(`table.product-table[aria-rowcount="${count + 1}"]`).waitFor();
    await page.evaluate(watchLabelSheet);
    await page.getByRole('button', { name: 'Print product labels' }).click();
    const print = page.getByRole('dialog').getByRole('button', { name: 'Print / Save PDF' });
    await print.waitFor();
    await until(async () => !(await print.isDisabled()), `${count} labels ready to print`, 600_000);
    const sheet = await page.evaluate(labelSheetTimes);
    const floor = await page.evaluate(sliceFloor, 20);
    const longest = sheet.longest === null ? 'under 50 ms' : `${sheet.longest.toFixed(0)} ms (${(sheet.longest / floor).toFixed(1)} floors)`;
    process.stdout.write(`${count} labels: ${sheet.labels} drawn; preview open to print button enabled and painted ${sheet.ready.toFixed(0)} ms (${(sheet.ready / floor).toFixed(1)} floors), `
      + `longest task between them ${longest}; the click opened the preview in ${sheet.opened.toFixed(0)} ms, click to print button ${sheet.waited.toFixed(0)} ms; floor ${floor.toFixed(1)} ms (goal: longest task <= 2 floors)\n`);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByLabel('Search products').fill('');
  }
  await world.stop();
}

await csvReading();
await pageTimings();
