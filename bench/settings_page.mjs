// Page figures of the Settings page in Chromium through the relay: backup
// download and restore of a large workspace file (peak growth of the
// renderer processes' memory against the file size, the longest main-thread
// task before the restore request leaves, total times), and a tour step to
// its drawn page with its outline.
// Run with `node bench/settings_page.mjs` after the page and stockpipe are
// built; ORVEX_BENCH_BACKUP_MB sets the padding of the restored file.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startWorld } from '../web/e2e/harness.mjs';

const PADDING_MB = Number(process.env.ORVEX_BENCH_BACKUP_MB ?? 40);
const PASSWORD = 'correct horse battery';
const world = await startWorld();
const folder = await mkdtemp(join(tmpdir(), 'orvex-settings-bench-'));
const MB = (/** @type {number} */ bytes) => `${(bytes / 1_048_576).toFixed(1)} MB`;

/** @typedef {{ start: number, duration: number }} LongTask */
/** The page's window while it records its long tasks. @typedef {typeof window & { __longTasks: LongTask[] }} TaskRecordingWindow */

// Long tasks and the moment the restore request leaves, seen from the page.
function observeLongTasks() {
  /** @type {LongTask[]} */
  const tasks = [];
  /** @type {TaskRecordingWindow} */ (window).__longTasks = tasks;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) tasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
}

// The renderer processes' resident memory, read from /proc every 50 ms by
// this process, so that a long task in the page cannot hide its peak.
// Reports the peak growth over the level when sampling began.
async function rendererRss() {
  const { readdir, readFile } = await import('node:fs/promises');
  let total = 0;
  for (const pid of await readdir('/proc')) {
    if (!/^[0-9]+$/.test(pid)) continue;
    try {
      const command = await readFile(`/proc/${pid}/cmdline`, 'utf8');
      if (!command.includes('chromium') || !command.includes('--type=renderer')) continue;
      const status = await readFile(`/proc/${pid}/status`, 'utf8');
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

async function memorySampler() {
  const base = await rendererRss();
  let peak = base;
  let running = true;
  const loop = (async () => {
    while (running) {
      peak = Math.max(peak, await rendererRss());
      await new Promise((done) => setTimeout(done, 50));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return peak - base;
  };
}

/** @param {import('playwright-core').Page} page @param {string} email @param {boolean} register */
async function signedIn(page, email, register) {
  await page.addInitScript(observeLongTasks);
  await page.goto(world.url);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('.signin-switch button:not([disabled])').waitFor();
  if (register) {
    await page.getByRole('button', { name: 'Sign up' }).click();
    for (const [label, value] of /** @type {[string, string][]} */ ([['Business / institute name *', 'Shop'], ['Full name *', 'Bench Owner'], ['Registered email *', email],
      ['Contact number *', '1'], ['Address line 1 (Street / Building) *', 'Road']])) await page.getByLabel(label).fill(value);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByLabel('Confirm password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create account' }).click();
  } else {
    await page.getByLabel('Email address').fill(email);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
  }
  await page.getByRole('button', { name: 'Guide' }).waitFor();
}

/** @param {import('playwright-core').Page} page */
async function openData(page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
  await page.getByRole('navigation', { name: 'Settings categories' }).getByRole('button', { name: 'Data & exports' }).click();
}

// A real backup, padded with a table of random bytes to the chosen size.
const page = await world.newPage();
await signedIn(page, 'bench@example.com', true);
await openData(page);
const first = page.waitForEvent('download');
await page.getByRole('button', { name: 'Download Backup' }).click();
const file = join(folder, 'bench.sqlite3');
await (await first).saveAs(file);
execFileSync('sqlite3', [file, `CREATE TABLE bench_padding(data BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < ${PADDING_MB}) INSERT INTO bench_padding SELECT randomblob(1048576) FROM n; VACUUM;`]);
const size = (await stat(file)).size;

// Restore it, then download it back.
await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
await openData(page);
page.on('dialog', (dialog) => void dialog.accept());
const restorePicked = await page.evaluate(() => performance.now());
let stopSampling = await memorySampler();
const restoreStarted = Date.now();
await page.locator('input[type=file]').setInputFiles(file);
await page.getByRole('heading', { name: 'Welcome back' }).waitFor({ timeout: 240_000 });
const restoreMs = Date.now() - restoreStarted;
const restorePeak = await stopSampling();
// The restore is the longest inventory request after the file was picked.
const sentPageTime = await page.evaluate((picked) => {
  const requests = performance.getEntriesByType('resource').filter((entry) => entry.name.endsWith('/api/inventory') && entry.startTime > picked);
  return requests.reduce((longest, entry) => (entry.duration > longest.duration ? entry : longest)).startTime;
}, restorePicked);
const tasks = (await page.evaluate(() => /** @type {TaskRecordingWindow} */ (window).__longTasks)).filter((task) => task.start > restorePicked);
const before = tasks.filter((task) => task.start < sentPageTime);
const longestBefore = Math.max(0, ...before.map((task) => task.duration));
if (process.env.ORVEX_BENCH_VERBOSE) process.stdout.write(`long tasks (ms before the request left, duration): ${before.map((task) => `${(sentPageTime - task.start).toFixed(0)}:${task.duration.toFixed(0)}`).join(" ")}\n`);

await page.getByLabel('Email address').fill('bench@example.com');
await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
await page.getByRole('button', { name: 'Sign in' }).click();
await page.getByRole('button', { name: 'Guide' }).waitFor();
await openData(page);
stopSampling = await memorySampler();
const downloadStarted = Date.now();
const second = page.waitForEvent('download');
await page.getByRole('button', { name: 'Download Backup' }).click();
await (await second).path();
const downloadMs = Date.now() - downloadStarted;
const downloadPeak = await stopSampling();

// A tour step to its drawn page and outline.
/** @type {number[]} */
const steps = [];
for (let run = 0; run < 5; run += 1) {
  await page.getByRole('button', { name: 'Guide' }).click();
  const card = page.getByRole('complementary', { name: 'Guided tour' });
  await card.getByLabel('Jump to a process').waitFor();
  const started = Date.now();
  await card.getByLabel('Jump to a process').selectOption({ label: '6. Search and print labels' });
  await page.locator('.workspace-searchbar.tour-highlight').waitFor();
  steps.push(Date.now() - started);
  await card.getByRole('button', { name: 'Exit tour' }).click();
}
const warehouse = Date.now();
await page.getByRole('button', { name: 'Guide' }).click();
await page.getByRole('complementary', { name: 'Guided tour' }).getByRole('button', { name: 'Next' }).click();
const outlined = (await page.locator('[data-tour-action]').count()) > 0;
if (outlined) await page.locator('[data-tour-action="location"].tour-highlight').waitFor();
else await page.getByText('Warehouse · Step 2 of 22').waitFor();
const warehouseMs = Date.now() - warehouse;

await world.stop();
await rm(folder, { recursive: true, force: true });
const median = (/** @type {number[]} */ values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
process.stdout.write(`backup file: ${MB(size)}\n`);
process.stdout.write(`restore: ${restoreMs} ms to the sign-in screen; peak renderer memory growth ${MB(restorePeak)} (${(restorePeak / size).toFixed(2)}x the file); longest main-thread task before the request left ${longestBefore.toFixed(0)} ms\n`);
process.stdout.write(`download: ${downloadMs} ms; peak renderer memory growth ${MB(downloadPeak)} (${(downloadPeak / size).toFixed(2)}x the file)\n`);
process.stdout.write(`tour step to drawn Products page with the search bar outlined: median ${median(steps)} ms over ${steps.length} runs\n`);
process.stdout.write(`tour step 1 to Warehouse (${outlined ? 'location button outlined' : 'no operation buttons on this build'}): ${warehouseMs} ms\n`);
