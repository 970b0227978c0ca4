// Writes a small workspace's stock ledger export, as the page downloads it,
// for a look at it in other programs (scripts/check-calc-export.sh): a
// fresh workspace behind the relay, receipts and issues posted through the
// console bridge, the ledger's "Export CSV" pressed in Chromium. Prints the
// ledger's movements and their net quantity as JSON.
//
//   node tools/ledger-export.mjs OUT.csv      (ORVEX_STOCKPIPE names the bridge)
import { copyFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { runBridge, startWorld } from '../e2e/harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const STOCKPIPE = resolve(process.env.ORVEX_STOCKPIPE ?? join(here, '../../build/stockpipe'));
const EMAIL = 'ledger@example.com';
const PASSWORD = 'correct horse battery';
const output = process.argv[2];
if (!output) throw new Error('usage: node tools/ledger-export.mjs OUT.csv');

// Receipts of 208 units and issues of 11: a net of 197. The reasons hold a
// formula and a negative number as text, which must stay text.
const POSTINGS = [
  [120, 'Opening balance'],
  [-2, '=1+1'],
  [80, 'PO-7'],
  [-4, '-4 damaged'],
  [8, 'Return'],
  [-5, 'Dispatch 7'],
];

const world = await startWorld();
try {
  const bridge = (/** @type {Record<string, unknown>} */ request) => runBridge(STOCKPIPE, request, world.data);
  const { token } = await bridge({ command: 'auth', auth: { action: 'register', name: 'Lee Ledger', email: EMAIL, password: PASSWORD, business: 'Ledger Shop', phone: '+94 77 000 0000', address: 'Main Street' } });
  await bridge({ command: 'create_product', session: token, name: 'Tea', sku: 'TEA-1', category: '', barcode: '', unit: 'pcs', minimum: 0, cost_price: 1, selling_price: 2 });
  const { products } = await bridge({ command: 'snapshot', session: token });
  for (const [quantity, reference] of POSTINGS) {
    await bridge({ command: 'warehouse_operation', session: token, operation: { action: 'move', product: products[0].id, location: 1, quantity, reference } });
  }
  /** @type {{ movements: { quantity: number, reason: string }[] }} */
  const { movements } = await bridge({ command: 'snapshot', session: token });

  const page = await world.newPage();
  await page.goto(world.url);
  await page.getByLabel('Email address').fill(EMAIL);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Workspace pages' }).getByRole('button', { name: 'Stock ledger' }).click();
  await page.locator('tbody tr').filter({ hasText: 'Dispatch 7' }).waitFor();
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
  await copyFile(await download.path(), output);
  const net = movements.reduce((sum, movement) => sum + movement.quantity, 0);
  process.stdout.write(`${JSON.stringify({ net, movements: movements.map(({ quantity, reason }) => ({ quantity, reason })) })}\n`);
} finally {
  await world.stop();
}
