// The workspace page against the benchmark workspace (10,000 products,
// 200,000 movements, 20,000 order lines) written by the native generator,
// served by the relay and a release stockpipe, measured in Chromium. Every
// figure is set against the floor of the same run: JSON.parse of the same
// snapshot answer text in the same page. Nothing here asserts; the ratios
// are for people.
//
//   node bench/page_workspace.mjs   (after bench/run.sh has built
//   build-bench/orvex_bench and the page is built in web/dist)
//
// ORVEX_BENCH_SHOP=1 measures a shop of 2,000 products instead (the
// generator's --shop size).
//
// ORVEX_STOCKPIPE names the release console bridge (default
// build-bench/stockpipe); ORVEX_BENCH names the generator binary;
// ORVEX_PAGE_DIST another build of the page, to set one beside the other.
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { CHROMIUM_ARGS, runBridge, until } from '../web/e2e/harness.mjs';
import { startRelay } from '../web/tools/relay.mjs';
import { startAnswerTrace, startStepTrace, startTaskTrace } from './answer_clock.mjs';

const here = new URL('.', import.meta.url).pathname;
const root = resolve(here, '..');
// The page's own driver package, installed under web/.
/** @type {typeof import('playwright-core')} */
const { chromium } = createRequire(join(root, 'web/package.json'))('playwright-core');
const STOCKPIPE = resolve(process.env.ORVEX_STOCKPIPE ?? join(root, 'build-bench/stockpipe'));
const GENERATOR = resolve(process.env.ORVEX_BENCH ?? join(root, 'build-bench/orvex_bench'));
const EMAIL = 'bench-owner@example.com';
const PASSWORD = 'correct horse battery';
const RUNS = 9;
const LOADS = 5;

const median = (/** @type {number[]} */ values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const percentile = (/** @type {number[]} */ values, /** @type {number} */ share) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(share * values.length) - 1)] ?? NaN;
const ms = (/** @type {number} */ value) => `${value.toFixed(1)} ms`;
const out = (/** @type {string} */ text) => process.stdout.write(`${text}\n`);

/**
 * The page's window with what the benchmark keeps there: the time of each
 * paint that followed a change, the snapshot answer's text for the floor,
 * each key's time to the next paint, and each closing of the Warehouse
 * operation dialog with the paint that followed it.
 * @typedef {typeof window & { __paints: number[], __tasks: { start: number, end: number }[], __answer?: string, __keys: number[], __dialogCloses: { closed: number, painted: number }[], __clicks: number[] }} BenchWindow
 */

const data = await mkdtemp(join(tmpdir(), 'orvex-page-bench-'));
const generated = spawnSync(GENERATOR, ['--generate-into', data, ...(process.env.ORVEX_BENCH_SHOP ? ['--shop'] : [])], { encoding: 'utf8' });
if (generated.status !== 0) throw new Error(`generator failed: ${generated.stdout}${generated.stderr}`);
out(`benchmark workspace: ${generated.stdout.trim()}`);

const stockpipe = (/** @type {Record<string, unknown>} */ request) => runBridge(STOCKPIPE, request, data);

const owner = await stockpipe({ command: 'auth', auth: { action: 'register', name: 'Bench Owner', email: EMAIL, password: PASSWORD, business: 'Bench', phone: '1', address: 'Road' } });
const product = (await stockpipe({ command: 'snapshot', session: owner.token })).products.find((/** @type {{ id: number, archived: boolean }} */ row) => !row.archived);
const postMovement = (/** @type {string} */ reference) =>
  stockpipe({ command: 'warehouse_operation', session: owner.token, operation: { action: 'move', product: product.id, location: 1, quantity: 1, reference } });

const relay = await startRelay({ stockpipe: STOCKPIPE, dist: resolve(process.env.ORVEX_PAGE_DIST ?? join(root, 'web/dist')), data, quiet: true });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_ARGS, '--enable-precise-memory-info'] });
const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1440, height: 960 }, acceptDownloads: true });
const page = await context.newPage();
page.on('crash', () => out('the page crashed'));
page.on('pageerror', (error) => out(`page error: ${error}`));
// Timed loads once a minute only: the measured loads are started by focus.
await page.addInitScript(({ key }) => window.localStorage.setItem(key, '{"defaultLocation":0,"minimumStock":0,"refreshSeconds":60}'), { key: `orvex-preferences-${owner.user.id}` });
// Every paint that follows a change of the page, by the time of the paint.
await page.addInitScript(() => {
  /** @type {number[]} */
  const paints = [];
  /** @type {BenchWindow} */ (window).__paints = paints;
  // The layer of texts kept for the browser's find changes while the page
  // is idle and draws nothing: its changes are not the page's.
  const forFind = (/** @type {MutationRecord} */ record) => {
    const target = record.target instanceof Element ? record.target : record.target.parentElement;
    return target?.closest('.find-rows') != null;
  };
  const watch = () =>
    new MutationObserver((records) =>
      !records.every(forFind) &&
      requestAnimationFrame(() =>
        setTimeout(() => {
          paints.push(performance.now());
          if (paints.length > 1000) paints.splice(0, 500);
        }, 0),
      ),
    ).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
  if (document.documentElement) watch();
  else document.addEventListener('DOMContentLoaded', watch);
  // The main thread's long tasks (50 ms and more), by their times.
  /** @type {{ start: number, end: number }[]} */
  const tasks = [];
  /** @type {BenchWindow} */ (window).__tasks = tasks;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) tasks.push({ start: entry.startTime, end: entry.startTime + entry.duration });
    if (tasks.length > 1000) tasks.splice(0, 500);
  }).observe({ type: 'longtask', buffered: true });
  // The moment of each click as the page took it (the input event's own
  // time): a step the person starts is timed from there, not from before
  // the driver's checks that the target is ready for a click.
  /** @type {number[]} */
  const clicks = [];
  /** @type {BenchWindow} */ (window).__clicks = clicks;
  window.addEventListener('click', (event) => {
    clicks.push(event.timeStamp);
    if (clicks.length > 1000) clicks.splice(0, 500);
  }, { capture: true });
  // The Warehouse operation dialog's closing (its "open" gone, or the
  // dialog itself), seen in the task that closed it, and the paint after.
  // A wait from the benchmark sees it only at its next look, which comes
  // half a second after the last one once the wait has gone on a while.
  /** @type {{ closed: number, painted: number }[]} */
  const closes = [];
  /** @type {BenchWindow} */ (window).__dialogCloses = closes;
  let open = false;
  const watchDialog = () =>
    new MutationObserver(() => {
      const now = document.querySelector('#warehouse-operation-dialog[open]') !== null;
      if (open && !now) {
        const closed = performance.now();
        requestAnimationFrame(() => setTimeout(() => closes.push({ closed, painted: performance.now() }), 0));
      }
      open = now;
    }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
  if (document.documentElement) watchDialog();
  else document.addEventListener('DOMContentLoaded', watchDialog);
});

await page.goto(relay.entryUrl);
await page.locator('.signin-switch button:not([disabled])').waitFor();
await page.getByLabel('Email address').fill(EMAIL);
await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
await page.getByRole('button', { name: 'Sign in' }).click();
await page.getByRole('heading', { name: 'Inventory overview' }).waitFor();
await page.getByRole('status').filter({ hasText: 'Loading your local inventory…' }).waitFor({ state: 'detached', timeout: 120_000 });

// The answer text, kept in the page for the floor.
const answerLength = await page.evaluate(async () => {
  const response = await fetch('/api/inventory', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' }, body: '{"command":"snapshot"}' });
  const answer = await response.text();
  /** @type {BenchWindow} */ (window).__answer = answer;
  return answer.length;
});
out(`snapshot answer: ${(answerLength / 1048576).toFixed(1)} MiB of text`);

/** @type {number[]} */
const floors = [];
for (let run = 0; run < RUNS; run += 1) {
  floors.push(await page.evaluate(() => {
    const start = performance.now();
    JSON.parse(/** @type {BenchWindow} */ (window).__answer ?? '');
    return performance.now() - start;
  }));
}
await page.evaluate(() => delete /** @type {BenchWindow} */ (window).__answer);
const floor = median(floors);
out(`floor: JSON.parse of the answer text, median ${ms(floor)}`);

const nav = (/** @type {string} */ name) => page.getByRole('navigation', { name: 'Workspace pages' }).getByRole('button', { name });

const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
const taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'TaskDuration')?.value ?? NaN;
const paintCount = () => page.evaluate(() => /** @type {BenchWindow} */ (window).__paints.length);

// Waits until no paint has followed a change for 400 ms.
async function settled() {
  let count = await paintCount();
  for (;;) {
    await new Promise((done) => setTimeout(done, 400));
    const now = await paintCount();
    if (now === count) return;
    count = now;
  }
}

// One load started by focus, after one more movement when `change` is set:
// the main thread's task time while it is handled (the renderer's own
// TaskDuration metric), and the time from the answer's last byte (the
// snapshot worker's ResourceFinish, answer_clock.mjs) to the last paint
// that followed.
let posted = 0;
/** @param {boolean} change */
async function measuredLoad(change) {
  if (change) await postMovement(`bench movement ${(posted += 1)}`);
  await settled();
  const trace = await startAnswerTrace(browser, page);
  const finished = page.waitForEvent('requestfinished', { predicate: (request) => (request.postData() ?? '').includes('"snapshot"'), timeout: 120_000 });
  const before = await taskSeconds();
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await finished;
  await settled();
  const after = await taskSeconds();
  const lastBytes = await trace.finished();
  return page.evaluate(
    ({ busy, lastByte }) => {
      const arrived = lastByte - performance.timeOrigin;
      const drawn = /** @type {BenchWindow} */ (window).__paints.filter((time) => time > arrived).at(-1);
      return { busy, draw: drawn === undefined ? NaN : drawn - arrived };
    },
    { busy: (after - before) * 1000, lastByte: lastBytes.at(-1) ?? NaN },
  );
}

// ORVEX_BENCH_PART=memory runs only the export and memory figures,
// ORVEX_BENCH_PART=warehouse only those of opening Warehouse and saving
// there.
const part = process.env.ORVEX_BENCH_PART;
const everything = part === undefined;
for (const name of everything ? ['Overview', 'Products', 'Stock ledger'] : []) {
  await nav(name).click();
  /** @type {number[]} */
  const draws = [];
  /** @type {number[]} */
  const changed = [];
  /** @type {number[]} */
  const unchanged = [];
  await measuredLoad(false);
  for (let run = 0; run < LOADS; run += 1) {
    const result = await measuredLoad(true);
    draws.push(result.draw);
    changed.push(result.busy);
    unchanged.push((await measuredLoad(false)).busy);
  }
  if (process.env.ORVEX_BENCH_SHOTS) {
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight / 2));
    await page.screenshot({ path: join(process.env.ORVEX_BENCH_SHOTS, `bench-${name.replace(' ', '-')}.png`) });
    await page.evaluate(() => window.scrollTo(0, 0));
  }
  out(`${name}: answer's last byte → drawn median ${ms(median(draws))} = ${(median(draws) / floor).toFixed(2)}× floor (goal ≤ 3×)`);
  out(`${name}: refresh main-thread time, one movement changed: median ${ms(median(changed))} = ${(median(changed) / floor).toFixed(2)}× floor (goal ≤ 1.5×)`);
  out(`${name}: refresh main-thread time, nothing changed: median ${ms(median(unchanged))} = ${(median(unchanged) / floor).toFixed(2)}× floor (goal ≤ 0.25×)`);
}

// When the page took the first click after `before` (page clock).
/** @param {number} before */
const clickedAfter = (before) => page.evaluate((after) => /** @type {BenchWindow} */ (window).__clicks.find((time) => time >= after) ?? NaN, before);

// Opening Warehouse, whose tables hold every balance, order and count of
// the workspace, beside opening Products, each from the Stock ledger: the
// click → the last paint that followed, and the longest main-thread task
// in between, from a trace of every task (a shop's floor is under the
// 50 ms that the Long Tasks API starts at); then leaving Warehouse for the
// Stock ledger.
//
// The page is known to be shown by one element found with a selector (and
// its text, where one is given), looked for in the page: a locator by role, as the driver
// polls it, works out the roles and names of the whole document on the
// page's own thread (190 ms at a time at a shop's size), and so took part
// in what was timed.
/** @param {string} name @param {{ selector: string, text?: string }} shown */
async function pageSwitch(name, shown) {
  await settled();
  const trace = await startTaskTrace(browser, page);
  const before = await page.evaluate(() => performance.now());
  await nav(name).click({ timeout: 300_000 });
  await until(
    () => page.evaluate(({ selector, text }) => [...document.querySelectorAll(selector)].some((element) => text === undefined || element.textContent === text), shown),
    `the ${name} page shown`,
    300_000,
  );
  await settled();
  const clicked = await clickedAfter(before);
  const tasks = await trace.finished();
  return page.evaluate(
    ({ start, tasks }) => {
      const bench = /** @type {BenchWindow} */ (window);
      const drawn = bench.__paints.at(-1) ?? NaN;
      const inPage = tasks.map((task) => ({ start: task.start - performance.timeOrigin, end: task.end - performance.timeOrigin }));
      const longest = Math.max(0, ...inPage.filter((task) => task.end > start && task.start < drawn).map((task) => task.end - task.start));
      return { drawn: drawn - start, longest };
    },
    { start: clicked, tasks },
  );
}
const ledgerShown = { selector: 'section[aria-label="Stock movements"]' };
const warehouseShown = { selector: 'h2', text: 'Stock by location' };
const productsShown = { selector: 'h2', text: 'Product catalogue' };
const ratio = (/** @type {number} */ value) => `${ms(value)} = ${(value / floor).toFixed(2)}×`;
if (everything || part === 'warehouse') {
  for (let run = 0; run < LOADS; run += 1) {
    await pageSwitch('Stock ledger', ledgerShown);
    const products = await pageSwitch('Products', productsShown);
    await pageSwitch('Stock ledger', ledgerShown);
    const opened = await pageSwitch('Warehouse', warehouseShown);
    const left = await pageSwitch('Stock ledger', ledgerShown);
    out(
      `Warehouse open ${run + 1}: click → drawn ${ratio(opened.drawn)} floor, ${(opened.drawn / products.drawn).toFixed(2)}× Products (${ms(products.drawn)}) ` +
        `(goals ≤ 3× floor, ≤ 2× Products); longest task ${ratio(opened.longest)} floor (goal ≤ 1×); leaving it ${ratio(left.drawn)} floor`,
    );
  }

  // A receipt saved in the Warehouse dialog: the submit → the dialog
  // closed and the frame painted, beside one snapshot answer through the
  // relay timed in the page. Its steps, from a DevTools trace of each
  // receipt (answer_clock.mjs): the click → the write sent, the write's
  // round trip, its answer → the snapshot asked for by the worker, that
  // request → the answer's last byte, → the reading handed to the shell
  // (the page's "snapshot read" mark), → the Warehouse page drawn from it
  // (its "warehouse snapshot drawn" mark, in React's commit), → the dialog
  // closed, → the frame painted. A step that goes back in time (a
  // negative figure) is one that came before the step it is set after.
  await pageSwitch('Warehouse', warehouseShown);
  /** @type {Record<string, number[]>} */
  const stepRuns = {};
  for (let run = 0; run < LOADS; run += 1) {
    await settled();
    const answer = await page.evaluate(async () => {
      const start = performance.now();
      const response = await fetch('/api/inventory', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' }, body: '{"command":"snapshot"}' });
      await response.text();
      return performance.now() - start;
    });
    await settled();
    await page.locator('[data-tour-action="receive"]').click();
    const dialog = page.locator('#warehouse-operation-dialog');
    await dialog.getByLabel('Units').fill('1');
    await dialog.getByLabel('Reference').fill(`bench receipt ${run + 1}`);
    await settled();
    const closesBefore = await page.evaluate(() => /** @type {BenchWindow} */ (window).__dialogCloses.length);
    const trace = await startStepTrace(browser, page);
    const { before, origin } = await page.evaluate(() => ({ before: performance.now(), origin: performance.timeOrigin }));
    await dialog.getByRole('button', { name: 'Receive stock' }).click();
    // Watched in the page, not by a locator: the driver's own search of
    // the document on each frame would run beside the steps it times.
    await until(() => page.evaluate((count) => /** @type {BenchWindow} */ (window).__dialogCloses.length > count, closesBefore), 'the dialog closed and the paint after it', 300_000);
    const submitted = await clickedAfter(before);
    await settled();
    const steps = await trace.finished();
    const { closed, painted } = await page.evaluate((count) => /** @type {BenchWindow} */ (window).__dialogCloses[count] ?? { closed: NaN, painted: NaN }, closesBefore);
    const longest = await page.evaluate((start) => Math.max(0, ...(/** @type {BenchWindow} */ (window)).__tasks.filter((task) => task.end > start).map((task) => task.end - task.start)), submitted);
    const total = painted - submitted;
    out(
      `receipt saved on Warehouse ${run + 1}: submit → dialog closed and painted ${ratio(total)} floor; one snapshot answer ${ms(answer)}; ` +
        `goal ≤ answer + 2× floor = ${ms(answer + 2 * floor)}: ${total <= answer + 2 * floor ? 'met' : 'not met'}; longest task ${ratio(longest)} floor`,
    );
    // Every moment on the page's clock.
    const stamp = (/** @type {string} */ text, after = -Infinity) => (steps.stamps.find((item) => item.text === text && item.time - origin >= after)?.time ?? NaN) - origin;
    const sent = stamp('warehouse operation sent', submitted);
    const answered = stamp('warehouse operation answered', sent);
    const asked = (steps.asked.find((time) => time - origin >= answered) ?? NaN) - origin;
    const lastByte = (steps.lastBytes.find((time) => time - origin >= asked) ?? NaN) - origin;
    const read = stamp('snapshot read', lastByte);
    const drawn = stamp('warehouse snapshot drawn', read);
    /** @type {[string, number][]} */
    const table = [
      ['submit → write sent', sent - submitted],
      ['write sent → answered', answered - sent],
      ['→ snapshot asked', asked - answered],
      ['asked → last byte', lastByte - asked],
      ['last byte → read', read - lastByte],
      ['read → Warehouse drawn', drawn - read],
      ['drawn → dialog closed', closed - drawn],
      ['closed → painted', painted - closed],
    ];
    for (const [name, value] of table) (stepRuns[name] ??= []).push(value);
    out(`receipt ${run + 1} steps: ${table.map(([name, value]) => `${name} ${ms(value)}`).join('; ')}`);
  }
  out(`receipt steps, median of ${LOADS}: ${Object.entries(stepRuns).map(([name, values]) => `${name} ${ms(median(values))}`).join('; ')}`);
  await pageSwitch('Stock ledger', ledgerShown);
}

// Typing into the search while refreshes run: key → next paint.
await page.evaluate(() => {
  const bench = /** @type {BenchWindow} */ (window);
  bench.__keys = [];
  window.addEventListener('keydown', (event) => {
    const pressed = event.timeStamp;
    requestAnimationFrame(() => setTimeout(() => bench.__keys.push(performance.now() - pressed), 0));
  }, true);
});
/** @param {string} label @param {boolean} background */
async function typingRun(label, background) {
  await page.evaluate(() => (/** @type {BenchWindow} */ (window).__keys = []));
  const search = page.getByLabel('Search products');
  let stop = false;
  const refresher = (async () => {
    while (!stop) {
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await new Promise((done) => setTimeout(done, 1000));
    }
  })();
  const poster = background ? (async () => {
    let n = 0;
    while (!stop) {
      await postMovement(`bench background ${(n += 1)}`);
      await new Promise((done) => setTimeout(done, 1000));
    }
  })() : Promise.resolve();
  for (let round = 0; round < 4; round += 1) {
    await search.fill('');
    await search.pressSequentially('sku-1', { delay: 120 });
    await search.pressSequentially('zz', { delay: 120 });
    for (let i = 0; i < 7; i += 1) await search.press('Backspace', { delay: 120 });
  }
  stop = true;
  await Promise.all([refresher, poster]);
  const keys = await page.evaluate(() => /** @type {BenchWindow} */ (window).__keys);
  out(`typing into search, ${label}: key → next paint p95 ${ms(percentile(keys, 0.95))}, worst ${ms(Math.max(...keys))} over ${keys.length} keys (goal p95 ≤ 100 ms when nothing changed)`);
}
if (everything) {
  await typingRun('refreshes with nothing changed', false);
  // A second client changes the workspace every second.
  await typingRun('a second client posting a movement every second', true);
  await page.getByLabel('Search products').fill('');
}

if (part === 'warehouse') {
  await browser.close();
  await new Promise((done) => relay.close(done));
  await rm(data, { recursive: true, force: true });
  process.exit(0);
}

// Ledger export: time to the download, and the script heap around it.
await measuredLoad(false);
await nav('Stock ledger').click();
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
};
const before = await heap();
const started = Date.now();
const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
const exportMs = Date.now() - started;
// Chromium's own measure of the script heap, not in the DOM's types.
const peak = await page.evaluate(() => /** @type {Performance & { memory?: { usedJSHeapSize: number } }} */ (performance).memory?.usedJSHeapSize ?? 0);
await download.path();
out(`ledger export: ${exportMs} ms to the download; script heap ${(before / 1048576).toFixed(1)} MiB before, ${(peak / 1048576).toFixed(1)} MiB right after (peak seen)`);

// Memory after 10 and after 100 refreshes, each after one more movement so
// that every one is applied.
let heapAfter10 = 0;
for (let run = 1; run <= 100; run += 1) {
  await measuredLoad(true);
  if (run === 10) heapAfter10 = await heap();
}
const heapAfter100 = await heap();
out(`page memory: ${(heapAfter10 / 1048576).toFixed(1)} MiB after 10 refreshes, ${(heapAfter100 / 1048576).toFixed(1)} MiB after 100 (${(((heapAfter100 - heapAfter10) / heapAfter10) * 100).toFixed(1)}%, goal within 10%)`);

await browser.close();
await new Promise((done) => relay.close(done));
await rm(data, { recursive: true, force: true });
