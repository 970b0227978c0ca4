// The workspace's snapshot refresh on the benchmark workspace (10,000
// products, 200,000 movements, 20,000 order lines), in Chromium through the
// relay and a release stockpipe. Each figure is a ratio against a floor of
// the same run:
//   answer → drawn (first draw and changed refresh, every run), from the
//     answer's last byte (the snapshot worker's ResourceFinish in a DevTools
//     trace, on the page's clock: answer_clock.mjs) to the paint of the
//     frame holding the data, against JSON.parse of the same answer text in
//     the same page; beside it the same from the moment the worker hands
//     the first piece of its reading to the main thread (which may come
//     before the last byte), and the last byte → the worker's last reply;
//   an unchanged refresh's main-thread time against the first draw's, with
//     its longest main-thread task (the page's long-task entries);
//   typing p95 while timed refreshes arrive every 3 s against a page whose
//     text box only echoes its value;
//   renderer memory after 10 applied refreshes against the answer's bytes;
//   and the hand-over from the snapshot worker: the main thread's time
//     for taking a changed answer parsed, in pieces, against parsing text
//     it already holds, with its longest task.
// Nothing here asserts; the ratios are for people.
//
//   node bench/page_refresh.mjs [--movements N]   (after bench/run.sh has
//   built build-bench/orvex_bench and build-bench/stockpipe, and the page is
//   built in web/dist)
//
// ORVEX_STOCKPIPE names the release console bridge (default
// build-bench/stockpipe), ORVEX_BENCH the generator binary, ORVEX_BENCH_DATA
// a folder that already holds a generated workspace (it is used as it is),
// ORVEX_PAGE_DIST a built page other than web/dist;
// --movements asks the generator for that many movements (default 200,000).
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { CHROMIUM_ARGS, runBridge } from '../web/e2e/harness.mjs';
import { startAnswerTrace } from './answer_clock.mjs';
import { rendererMemory } from './renderer_memory.mjs';
import { startRelay } from '../web/tools/relay.mjs';

const here = new URL('.', import.meta.url).pathname;
const root = resolve(here, '..');
/** @type {typeof import('playwright-core')} */
const { chromium } = createRequire(join(root, 'web/package.json'))('playwright-core');
const STOCKPIPE = resolve(process.env.ORVEX_STOCKPIPE ?? join(root, 'build-bench/stockpipe'));
const GENERATOR = resolve(process.env.ORVEX_BENCH ?? join(root, 'build-bench/orvex_bench'));
const EMAIL = 'refresh-owner@example.com';
const PASSWORD = 'correct horse battery';
const FIRST_DRAWS = 3;
const REFRESHES = 5;
const PAGES = ['Overview', 'Products', 'Stock ledger'];
const movementsAt = process.argv.indexOf('--movements');
const MOVEMENTS = movementsAt > 0 ? ['--movements', process.argv[movementsAt + 1] ?? ''] : [];

/** @param {number[]} values */
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
/** @param {number[]} values @param {number} share */
const percentile = (values, share) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(share * values.length) - 1)] ?? NaN;
const ms = (/** @type {number} */ value) => `${value.toFixed(1)} ms`;
const MiB = (/** @type {number} */ bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
const out = (/** @type {string} */ text) => process.stdout.write(`${text}\n`);
const pause = (/** @type {number} */ time) => new Promise((done) => setTimeout(done, time));
/**
 * The page's window with what the benchmark records there: paints, the
 * worker's replies as the main thread takes them (all, and those that end a
 * reading), the main thread's long tasks (start in epoch ms, duration), and
 * each key's time to the next paint.
 * @typedef {typeof window & { __paints: number[], __handed: number[], __read: number[], __readWaiters: (() => void)[], __long: [number, number][], __keys: number[], __keysWatched?: boolean }} BenchWindow
 */

const given = process.env.ORVEX_BENCH_DATA;
const data = given ?? (await mkdtemp(join(tmpdir(), 'orvex-refresh-bench-')));
if (!given) {
  const generated = spawnSync(GENERATOR, ['--generate-into', data, ...MOVEMENTS], { encoding: 'utf8' });
  if (generated.status !== 0) throw new Error(`generator failed: ${generated.stdout}${generated.stderr}`);
  out(`benchmark workspace: ${generated.stdout.trim()}`);
}

const stockpipe = (/** @type {Record<string, unknown>} */ request) => runBridge(STOCKPIPE, request, data);

const register = { command: 'auth', auth: { action: 'register', name: 'Refresh Owner', email: EMAIL, password: PASSWORD, business: 'Bench', phone: '1', address: 'Road' } };
const login = { command: 'auth', auth: { action: 'login', email: EMAIL, password: PASSWORD } };
const owner = await stockpipe(register).catch(() => stockpipe(login));
const product = (await stockpipe({ command: 'snapshot', session: owner.token })).products.find((/** @type {{ id: number, archived: boolean }} */ row) => !row.archived);
let posted = 0;
const postMovement = () =>
  stockpipe({ command: 'warehouse_operation', session: owner.token, operation: { action: 'move', product: product.id, location: 1, quantity: 1, reference: `refresh bench ${(posted += 1)}` } });

const relay = await startRelay({ stockpipe: STOCKPIPE, dist: process.env.ORVEX_PAGE_DIST ?? join(root, 'web/dist'), data, quiet: true });
const url = relay.entryUrl; // the printed address: it sets the relay's cookie
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_ARGS, '--enable-precise-memory-info'] });
const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1440, height: 960 } });
const page = await context.newPage();
page.on('crash', () => out('the page crashed'));
page.on('pageerror', (error) => out(`page error: ${error}`));
const preferenceKey = `orvex-preferences-${owner.user.id}`;
const usePeriod = (/** @type {number} */ seconds) =>
  page.addInitScript(({ key, value }) => window.localStorage.setItem(key, value), { key: preferenceKey, value: JSON.stringify({ defaultLocation: 0, minimumStock: 0, refreshSeconds: seconds }) });
// Every paint that follows a change of the page, and every reply of the
// snapshot worker as the main thread receives it, as epoch milliseconds.
await page.addInitScript(() => {
  const bench = /** @type {BenchWindow} */ (window);
  bench.__paints = [];
  bench.__handed = [];
  bench.__read = [];
  bench.__readWaiters = [];
  bench.__long = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) bench.__long.push([performance.timeOrigin + entry.startTime, entry.duration]);
    if (bench.__long.length > 1000) bench.__long.splice(0, 500);
  }).observe({ type: 'longtask' });
  const Base = window.Worker;
  window.Worker = class extends Base {
    /** @param {ConstructorParameters<typeof Worker>} args */
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        const now = performance.timeOrigin + performance.now();
        bench.__handed.push(now);
        if (bench.__handed.length > 5000) bench.__handed.splice(0, 2500);
        if (event.data && 'read' in event.data) {
          bench.__read.push(now);
          for (const waiter of bench.__readWaiters.splice(0)) waiter();
        }
      });
    }
  };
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
          bench.__paints.push(performance.timeOrigin + performance.now());
          if (bench.__paints.length > 1000) bench.__paints.splice(0, 500);
        }, 0),
      ),
    ).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
  if (document.documentElement) watch();
  else document.addEventListener('DOMContentLoaded', watch);
});

const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
// The renderer main thread's task time so far, in ms.
const mainThreadMs = async () => ((await cdp.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'TaskDuration')?.value ?? NaN) * 1000;
const paints = () => page.evaluate(() => /** @type {BenchWindow} */ (window).__paints.slice());

// Until no paint has followed a change for 400 ms.
async function settled() {
  let count = (await paints()).length;
  for (;;) {
    await pause(400);
    const now = (await paints()).length;
    if (now === count) return;
    count = now;
  }
}

// The next snapshot request the page sends, and when its reading began to
// be handed to the main thread (epoch ms): the first reply of the worker
// after the request. It resolves once the worker's last reply for it (the
// reading's end) has arrived too, as the pieces before it change nothing
// on the page. The reading's end is the worker's reply, not the request's
// end as DevTools reports it: the page ends its worker as soon as the
// reading is in, often before the browser has closed the worker's request,
// which DevTools then reports as aborted (net::ERR_ABORTED) rather than
// finished, so a wait for "requestfinished" would run on to the next load.
function nextSnapshot() {
  let sent = () => {};
  /** @type {Promise<void>} */
  const started = new Promise((done) => (sent = done));
  // One call that the page answers when the reading has ended: asking
  // again and again would put tasks of the benchmark's own on the main
  // thread whose time is being measured.
  const finished = started.then(async () => {
    const handed = await page.evaluate(
      ({ after, limit }) =>
        new Promise((done, fail) => {
          const bench = /** @type {BenchWindow} */ (window);
          const timer = setTimeout(() => fail(new Error('the snapshot worker did not end its reading in 300 s')), limit);
          const check = () => {
            const first = bench.__handed.find((time) => time > after) ?? 0;
            if (first > after && bench.__read.some((time) => time > after)) {
              clearTimeout(timer);
              done(first);
            } else bench.__readWaiters.push(check);
          };
          check();
        }),
      { after: since, limit: 300_000 },
    );
    return /** @type {number} */ (handed);
  });
  let since = Infinity;
  const watcher = (/** @type {import('playwright-core').Request} */ request) => {
    if ((request.postData() ?? '').includes('"snapshot"')) {
      page.off('request', watcher);
      since = Date.now() - 5;
      sent();
    }
  };
  page.on('request', watcher);
  return { started, finished };
}

// Measured loads that saw more than their own snapshot answer (a timed load
// of the page's own running into the measure), and loads whose answer's
// last byte the trace did not hold (their answer → drawn is NaN).
let disturbed = 0;
let untraced = 0;

// One load from its request to the settled page: the answer's last byte →
// last paint, the worker's hand-over → last paint beside it, and the main
// thread's task time from the request on, with its longest task (0: none
// of 50 ms or more).
/** @param {() => Promise<unknown>} startLoad @returns {Promise<Load>} */
async function measureLoad(startLoad) {
  const trace = await startAnswerTrace(browser, page);
  const load = nextSnapshot();
  await startLoad();
  await load.started;
  const from = Date.now();
  const before = await mainThreadMs();
  const handed = await load.finished;
  await settled();
  const busy = (await mainThreadMs()) - before;
  const lastBytes = await trace.finished();
  if (lastBytes.length > 1) disturbed += 1;
  if (lastBytes.length === 0) untraced += 1;
  const drawn = (await paints()).filter((time) => time > handed).at(-1) ?? handed;
  // The worker hands its first pieces over while the answer still arrives,
  // so the last byte is the last one before the drawn frame, not before the
  // first hand-over.
  const lastByte = lastBytes.filter((time) => time <= drawn).at(-1) ?? NaN;
  const readAt = await page.evaluate((after) => /** @type {BenchWindow} */ (window).__read.find((time) => time >= after) ?? NaN, handed);
  const longest = Math.max(0, ...(await page.evaluate((after) => /** @type {BenchWindow} */ (window).__long.filter(([start]) => start >= after).map(([, duration]) => duration), from - 5)));
  return { draw: drawn - lastByte, handedDraw: drawn - handed, tail: readAt - lastByte, busy, longest };
}

const nav = (/** @type {string} */ name) => page.getByRole('navigation', { name: 'Workspace pages' }).getByRole('button', { name });
const loadingPanel = page.getByRole('status').filter({ hasText: 'Loading your local inventory…' });

// The longest period the page offers: the measured loads are started by a
// page load or by focus, each well within a minute of the last load's end,
// from which the period counts, so no timed load runs into a measure
// (`disturbed` counts any that did).
await usePeriod(60);
await page.goto(url);
await page.locator('.signin-switch button:not([disabled])').waitFor();
await page.getByLabel('Email address').fill(EMAIL);
await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
// The same renderers before any workspace data: the browser's and the
// page's own cost, which no answer changes.
await cdp.send('HeapProfiler.collectGarbage');
await pause(2000);
const bare = rendererMemory();
await page.getByRole('button', { name: 'Sign in' }).click();
await page.getByRole('heading', { name: 'Inventory overview' }).waitFor({ timeout: 120_000 });
await loadingPanel.waitFor({ state: 'detached', timeout: 300_000 });

// The floor, and the hand-over: the answer text parsed here, and a changed
// answer taken from the page's own snapshot worker, parsed there and handed
// over in pieces: the main thread's task time for the whole reading, and its
// longest task (the long-task entries of 50 ms or more).
const workerScript = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name).find((name) => name.includes('/assets/snapshotWorker-')) ?? '');
const handOver = await page.evaluate(async () => {
  const response = await fetch('/api/inventory', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' }, body: '{"command":"snapshot"}' });
  const text = await response.text();
  const bytes = new TextEncoder().encode(text).length;
  /** @type {number[]} */
  const parses = [];
  for (let run = 0; run < 7; run += 1) {
    const start = performance.now();
    JSON.parse(text);
    parses.push(performance.now() - start);
  }
  return { bytes, parses };
});
/** @type {{ longest: number, count: number, busy: number }[]} */
const pieces = [];
for (let run = 0; run < 7; run += 1) {
  const before = await mainThreadMs();
  const read = await page.evaluate(
    (script) =>
      /** @type {Promise<{ longest: number, count: number }>} */ (new Promise((done) => {
        const worker = new Worker(script, { type: 'module' });
        let longest = 0;
        let count = 0;
        const observer = new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
        });
        observer.observe({ type: 'longtask' });
        worker.onmessage = (event) => {
          count += 1;
          if (!('read' in event.data)) return;
          worker.terminate();
          setTimeout(() => {
            observer.disconnect();
            done({ longest, count });
          }, 100);
        };
        worker.postMessage({
          id: 1,
          source: {
            kind: 'relay',
            request: {
              url: '/api/inventory',
              method: 'POST',
              headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' },
              body: '{"command":"snapshot"}',
              cache: 'no-store',
              credentials: 'same-origin',
            },
          },
          known: null,
        });
      })),
    workerScript,
  );
  pieces.push({ ...read, busy: (await mainThreadMs()) - before });
}
const floor = median(handOver.parses);
out(`snapshot answer: ${MiB(handOver.bytes)} (${handOver.bytes} bytes)`);
out(`floor: JSON.parse of the answer text on the main thread, median ${ms(floor)} (runs ${handOver.parses.map((v) => v.toFixed(0)).join(', ')})`);
out(
  `hand-over: a changed answer parsed in the worker and taken in ${pieces[0]?.count} pieces, main-thread time median ${ms(median(pieces.map((one) => one.busy)))} = ${(median(pieces.map((one) => one.busy)) / floor).toFixed(2)}× the parse (runs ${pieces.map((one) => one.busy.toFixed(0)).join(', ')}); longest task median ${ms(median(pieces.map((one) => one.longest)))} (0: none of 50 ms or more)`,
);

// First draws (the page loaded anew, the page chosen while the first load
// runs), changed and unchanged refreshes, for each page.
/** @typedef {{ draw: number, handedDraw: number, tail: number, busy: number, longest: number }} Load */
/** @type {number[]} */
const firstBusy = [];
/** @type {number[]} */
const unchangedBusy = [];
for (const name of PAGES) {
  /** @type {Load[]} */
  const first = [];
  for (let run = 0; run < FIRST_DRAWS; run += 1) {
    first.push(
      await measureLoad(async () => {
        await page.reload();
        await nav(name).click({ timeout: 120_000 });
      }),
    );
  }
  await loadingPanel.waitFor({ state: 'detached' });
  /** @type {Load[]} */
  const changed = [];
  /** @type {Load[]} */
  const unchanged = [];
  for (let run = 0; run < REFRESHES; run += 1) {
    await postMovement();
    changed.push(await measureLoad(() => page.evaluate(() => window.dispatchEvent(new Event('focus')))));
    unchanged.push(await measureLoad(() => page.evaluate(() => window.dispatchEvent(new Event('focus')))));
  }
  firstBusy.push(...first.map((one) => one.busy));
  unchangedBusy.push(...unchanged.map((one) => one.busy));
  /** @param {Load[]} list @param {'draw' | 'handedDraw' | 'tail'} key */
  const ratios = (list, key) => `median ${(median(list.map((one) => one[key])) / floor).toFixed(2)}×, worst ${(Math.max(...list.map((one) => one[key])) / floor).toFixed(2)}×`;
  for (const [label, list] of /** @type {[string, Load[]][]} */ ([['first draw', first], ['changed refresh', changed]])) {
    out(`${name}: answer's last byte → drawn, ${label}: ${ratios(list, 'draw')} the parse (${list.map((one) => ms(one.draw)).join(', ')}); goal ≤ 3× every run`);
    out(`${name}:   first piece handed over → drawn, ${label}: ${ratios(list, 'handedDraw')} the parse (${list.map((one) => ms(one.handedDraw)).join(', ')})`);
    out(`${name}:   answer's last byte → the worker's last reply, ${label}: ${ratios(list, 'tail')} the parse (${list.map((one) => ms(one.tail)).join(', ')})`);
  }
  out(`${name}: main-thread time: first draw median ${ms(median(first.map((one) => one.busy)))}, changed refresh ${ms(median(changed.map((one) => one.busy)))}, unchanged refresh ${ms(median(unchanged.map((one) => one.busy)))} = ${(median(unchanged.map((one) => one.busy)) / median(first.map((one) => one.busy))).toFixed(3)}× the first draw (goal ≤ 0.25×)`);
  out(`${name}: longest main-thread task, unchanged refresh: ${unchanged.map((one) => ms(one.longest)).join(', ')} (goal: none over 50 ms; 0: none of 50 ms or more); changed refresh: ${changed.map((one) => ms(one.longest)).join(', ')}`);
}
out(`measured loads that saw a second snapshot answer: ${disturbed}; whose answer's last byte the trace did not hold: ${untraced}`);
out(`all pages: unchanged refresh main-thread time, median ${ms(median(unchangedBusy))} = ${(median(unchangedBusy) / median(firstBusy)).toFixed(3)}× the first draw's median ${ms(median(firstBusy))}`);

// Renderer memory after 10 applied refreshes (one movement before each).
await nav('Products').click();
for (let run = 1; run <= 10; run += 1) {
  await postMovement();
  await measureLoad(() => page.evaluate(() => window.dispatchEvent(new Event('focus'))));
}
await cdp.send('HeapProfiler.collectGarbage');
await pause(2000);
const { total: renderer, each: renderers } = rendererMemory();
const { usedSize: heap, totalSize: heapTotal } = await cdp.send('Runtime.getHeapUsage');
out(`renderer memory after 10 refreshes: ${MiB(renderer)} (proportional set of the renderer processes) = ${(renderer / handOver.bytes).toFixed(2)}× the answer's ${MiB(handOver.bytes)} (goal ≤ 4×); main-thread script heap ${MiB(heap)} used of ${MiB(heapTotal)}`);
out(`renderer processes, largest first: ${renderers.join('; ')}`);
// What the renderers give back when told memory is short: caches and
// freed memory they hold but the page does not use.
await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
await pause(2000);
out(`after a memory-pressure signal: ${MiB(rendererMemory().total)}`);
out(`the same at the sign-in screen, before any workspace data: ${MiB(bare.total)}: ${bare.each.join('; ')}; growth with the workspace ${MiB(renderer - bare.total)} = ${((renderer - bare.total) / handOver.bytes).toFixed(2)}× the answer`);

// Typing into the search while timed refreshes arrive every 3 s, first with
// nothing changed, then with a movement posted every 3 s so that each
// refresh brings a changed snapshot. Key → next paint.
/** @param {import('playwright-core').Page} target @param {() => Promise<void>} typing */
async function keyDelays(target, typing) {
  await target.evaluate(() => {
    const bench = /** @type {BenchWindow} */ (window);
    bench.__keys = [];
    if (bench.__keysWatched) return;
    bench.__keysWatched = true;
    window.addEventListener('keydown', (event) => {
      const pressed = event.timeStamp;
      requestAnimationFrame(() => setTimeout(() => bench.__keys.push(performance.now() - pressed), 0));
    }, true);
  });
  await typing();
  await pause(500);
  return target.evaluate(() => /** @type {BenchWindow} */ (window).__keys);
}
/** @param {import('playwright-core').Locator} box */
async function typeRounds(box) {
  for (let round = 0; round < 4; round += 1) {
    await box.fill('');
    await box.pressSequentially('sku-1', { delay: 120 });
    await box.pressSequentially('zz', { delay: 120 });
    for (let i = 0; i < 7; i += 1) await box.press('Backspace', { delay: 120 });
  }
}
const echo = await context.newPage();
await echo.setContent('<input aria-label="Echo"><p id="echo"></p><script>document.querySelector("input").addEventListener("input", (e) => (document.getElementById("echo").textContent = e.target.value));</script>');
const echoKeys = await keyDelays(echo, () => typeRounds(echo.getByLabel('Echo')));
await echo.close();
const echoP95 = percentile(echoKeys, 0.95);
out(`typing floor: a text box that echoes its value, key → next paint p95 ${ms(echoP95)}`);

await usePeriod(3);
await page.reload();
await loadingPanel.waitFor({ state: 'detached', timeout: 300_000 });
for (const [label, posting] of /** @type {[string, boolean][]} */ ([['refreshes every 3 s, nothing changed', false], ['refreshes every 3 s, a movement posted every 3 s', true]])) {
  let stop = false;
  const poster = posting
    ? (async () => {
        while (!stop) {
          await postMovement();
          await pause(3000);
        }
      })()
    : Promise.resolve();
  const keys = await keyDelays(page, () => typeRounds(page.getByLabel('Search products')));
  stop = true;
  await poster;
  const p95 = percentile(keys, 0.95);
  out(`typing into search, ${label}: key → next paint p95 ${ms(p95)} = ${(p95 / echoP95).toFixed(1)}× the echo page, worst ${ms(Math.max(...keys))} over ${keys.length} keys (goal p95 ≤ 100 ms)`);
}

await browser.close();
await new Promise((done) => relay.close(done));
if (!given) await rm(data, { recursive: true, force: true });
