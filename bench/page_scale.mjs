// The page on a workspace with ten times the benchmark's movements
// (10,000 products, 2,000,000 movements), in Chromium through the relay and
// a release stockpipe, with the default refresh period: whether the
// workspace is drawn (the stock ledger's row count is the movements' count),
// how long sign-in → drawn takes, whether a changed refresh is applied, and
// the renderer memory afterwards, with the same at the sign-in screen.
// Nothing here asserts; the figures are for people.
//
//   node bench/page_scale.mjs [--movements N]   (after bench/run.sh has
//   built build-bench/orvex_bench and build-bench/stockpipe, and the page is
//   built in web/dist)
//
// ORVEX_STOCKPIPE names the release console bridge, ORVEX_BENCH the
// generator. The workspace takes minutes to generate.
import { mkdtemp, rm } from 'node:fs/promises';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { CHROMIUM_ARGS, runBridge } from '../web/e2e/harness.mjs';
import { startRelay } from '../web/tools/relay.mjs';
import { rendererMemory } from './renderer_memory.mjs';

const root = resolve(new URL('.', import.meta.url).pathname, '..');
/** @type {typeof import('playwright-core')} */
const { chromium } = createRequire(join(root, 'web/package.json'))('playwright-core');
const STOCKPIPE = resolve(process.env.ORVEX_STOCKPIPE ?? join(root, 'build-bench/stockpipe'));
const GENERATOR = resolve(process.env.ORVEX_BENCH ?? join(root, 'build-bench/orvex_bench'));
const at = process.argv.indexOf('--movements');
const MOVEMENTS = at > 0 ? Number(process.argv[at + 1]) : 2_000_000;
const EMAIL = 'scale-owner@example.com';
const PASSWORD = 'correct horse battery';
const MiB = (/** @type {number} */ bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
const out = (/** @type {string} */ text) => process.stdout.write(`${text}\n`);
const pause = (/** @type {number} */ time) => new Promise((done) => setTimeout(done, time));

const data = await mkdtemp(join(tmpdir(), 'orvex-scale-bench-'));
const generated = spawnSync(GENERATOR, ['--generate-into', data, '--movements', String(MOVEMENTS)], { encoding: 'utf8' });
if (generated.status !== 0) throw new Error(`generator failed: ${generated.stdout}${generated.stderr}`);
out(`workspace of ${MOVEMENTS.toLocaleString('en-US')} movements: ${generated.stdout.trim()}`);
const stockpipe = (/** @type {Record<string, unknown>} */ request) => runBridge(STOCKPIPE, request, data);
const owner = await stockpipe({ command: 'auth', auth: { action: 'register', name: 'Scale Owner', email: EMAIL, password: PASSWORD, business: 'Bench', phone: '1', address: 'Road' } });
const product = (await stockpipe({ command: 'snapshot', session: owner.token })).products.find((/** @type {{ id: number, archived: boolean }} */ row) => !row.archived);

const relay = await startRelay({ stockpipe: STOCKPIPE, dist: join(root, 'web/dist'), data, quiet: true });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
try {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1440, height: 960 } });
  const page = await context.newPage();
  page.on('crash', () => out('the page crashed'));
  page.on('pageerror', (error) => out(`page error: ${error}`));
  const cdp = await context.newCDPSession(page);
  const memory = async (/** @type {string} */ label) => {
    await cdp.send('HeapProfiler.collectGarbage');
    await pause(2000);
    const { total, each } = rendererMemory();
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    out(`renderer memory ${label}: ${MiB(total)}: ${each.join('; ')}; main-thread script heap ${MiB(usedSize)}`);
    return total;
  };
  let answerBytes = 0;
  page.on('requestfinished', async (request) => {
    if (!(request.postData() ?? '').includes('"snapshot"')) return;
    const sizes = await request.sizes().catch(() => null);
    if (sizes) answerBytes = sizes.responseBodySize;
  });

  await page.goto(relay.entryUrl);
  await page.locator('.signin-switch button:not([disabled])').waitFor();
  await page.getByLabel('Email address').fill(EMAIL);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  const bare = await memory('at the sign-in screen');
  const started = performance.now();
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Inventory overview' }).waitFor({ timeout: 600_000 });
  await page.getByRole('status').filter({ hasText: 'Loading your local inventory…' }).waitFor({ state: 'detached', timeout: 600_000 });
  out(`sign-in → workspace drawn: ${((performance.now() - started) / 1000).toFixed(1)} s; snapshot answer ${MiB(answerBytes)}`);
  await page.getByRole('navigation', { name: 'Workspace pages' }).getByRole('button', { name: 'Stock ledger' }).click();
  const ledger = page.locator('table.ledger-table');
  await ledger.locator('tbody tr:not(.spacer)').first().waitFor();
  out(`stock ledger: ${Number(await ledger.getAttribute('aria-rowcount')) - 1} movements listed`);
  const drawn = await memory('with the workspace drawn');

  // A changed refresh: a movement posted, then the default period's next
  // load draws it at the top of the ledger.
  await stockpipe({ command: 'warehouse_operation', session: owner.token, operation: { action: 'move', product: product.id, location: 1, quantity: 1, reference: 'scale bench' } });
  const changed = performance.now();
  await ledger.locator('tbody tr:not(.spacer)').first().filter({ hasText: 'scale bench' }).waitFor({ timeout: 600_000 });
  out(`changed refresh: the new movement drawn ${((performance.now() - changed) / 1000).toFixed(1)} s after it was posted`);
  const after = await memory('after the changed refresh');
  out(`growth with the workspace: ${MiB(drawn - bare)} drawn, ${MiB(after - bare)} after a refresh = ${((after - bare) / answerBytes).toFixed(2)}× the answer; in all ${(after / answerBytes).toFixed(2)}× the answer`);
} finally {
  await browser.close();
  await new Promise((done) => relay.close(done));
  await rm(data, { recursive: true, force: true });
}
