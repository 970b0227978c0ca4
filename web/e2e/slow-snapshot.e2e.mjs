// The workspace over a slow bridge: every snapshot answer is held 4 s,
// longer than the default 3 s refresh period. The page must still draw the
// workspace, keep it drawn through later loads, bring in what changes, and
// never have two snapshot loads under way at once.
import { chmod, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { STOCKPIPE, check, choosePage, run, runBridge, startWorld, until } from './harness.mjs';

const HOLD_SECONDS = 4;
const EMAIL = 'slow-owner@example.com';
const PASSWORD = 'correct horse battery';

// A bridge that answers like the real one, after holding every snapshot
// request for HOLD_SECONDS.
const wrapperFolder = await mkdtemp(join(tmpdir(), 'orvex-slow-bridge-'));
const wrapper = join(wrapperFolder, 'stockpipe');
await writeFile(
  wrapper,
  `#!/bin/sh
request=$(cat)
case "$request" in
  *'"command":"snapshot"'*) sleep ${HOLD_SECONDS} ;;
esac
printf '%s' "$request" | exec '${STOCKPIPE.replaceAll("'", "'\\''")}'
`,
);
await chmod(wrapper, 0o755);
const world = await startWorld({ stockpipe: wrapper });

// One request to the real bridge over the relay's data folder, as another
// program on the same computer would write.
const stockpipe = (/** @type {Record<string, unknown>} */ request) => runBridge(STOCKPIPE, request, world.data);

const { token } = await stockpipe({
  command: 'auth',
  auth: { action: 'register', name: 'Sam Slow', email: EMAIL, password: PASSWORD, business: 'Slow Stores', phone: '+94 77 123 4567', address: 'Main Street' },
});
/** @param {string} name @param {string} sku */
const writeProduct = (name, sku) =>
  stockpipe({ command: 'create_product', session: token, name, sku, category: '', barcode: '', unit: 'pcs', minimum: 0, cost_price: 1, selling_price: 2 });
await writeProduct('Slow Tea', 'SLOW-1');

// Snapshot loads the page has under way, the most at once, how many have
// been asked for and how many answers have arrived.
/** @param {import('playwright-core').Page} page */
function watchLoads(page) {
  const loads = { running: 0, most: 0, asked: 0, answered: 0 };
  /** @param {import('playwright-core').Request} request */
  const isSnapshot = (request) => request.url().endsWith('/api/inventory') && (request.postData() ?? '').includes('"snapshot"');
  page.on('request', (request) => {
    if (!isSnapshot(request)) return;
    loads.asked += 1;
    loads.running += 1;
    loads.most = Math.max(loads.most, loads.running);
  });
  const ended = (/** @type {import('playwright-core').Request} */ request) => {
    if (!isSnapshot(request)) return;
    loads.running -= 1;
    loads.answered += 1;
  };
  page.on('requestfinished', ended);
  page.on('requestfailed', ended);
  return loads;
}

const failed = await run('slow-snapshot', [
  ['with the default 3 s period the workspace is drawn, kept and refreshed while each answer takes 4 s', async () => {
    const page = await world.newPage();
    const loads = watchLoads(page);
    await page.goto(world.url);
    await page.locator('.signin-switch button:not([disabled])').waitFor();
    await page.getByLabel('Email address').fill(EMAIL);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Inventory overview' }).waitFor();
    const loading = page.getByRole('status').filter({ hasText: 'Loading your local inventory…' });
    await loading.waitFor({ state: 'detached', timeout: 30_000 });
    await choosePage(page, 'Products');
    const row = (/** @type {string} */ sku) => page.locator('tbody tr').filter({ hasText: sku });
    await row('SLOW-1').waitFor();

    // A product written elsewhere arrives with a later load, and every load
    // in between left the workspace drawn.
    const answeredBefore = loads.answered;
    await writeProduct('Slow Sugar', 'SLOW-2');
    await until(async () => (await row('SLOW-2').count()) === 1, 'the product written elsewhere is shown', 40_000);
    await until(() => loads.answered >= answeredBefore + 3, 'three more loads have been answered', 60_000);
    // The page asks for the next load a full period after it has applied
    // the last one: what the last answer drew is on the page by then.
    const askedAfter = loads.running === 0 ? loads.asked : loads.asked - 1;
    await until(() => loads.asked > askedAfter, 'the next load has been asked for', 60_000);
    check((await loading.count()) === 0, 'the loading panel does not come back');
    check((await page.locator('.page-error').count()) === 0, 'no load failed');
    check((await row('SLOW-1').count()) === 1 && (await row('SLOW-2').count()) === 1, 'the workspace is still drawn');
    check(loads.most === 1, `never two snapshot loads at once (${loads.most})`);
    check(page.problems.length === 0, `no page errors: ${page.problems.join('; ')}`);
    await page.context().close();
  }],
]);

await world.stop();
await rm(wrapperFolder, { recursive: true, force: true });
process.exitCode = failed === 0 ? 0 : 1;
