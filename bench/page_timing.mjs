// Page timings in Chromium through the relay: navigation to a drawn sign-in
// screen, and a sign-in answer to a drawn workspace. Reports the
// median of a few runs; run with `node bench/page_timing.mjs` after the
// page and stockpipe are built.
import { startWorld } from '../web/e2e/harness.mjs';

const RUNS = 7;
const median = (/** @type {number[]} */ values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const world = await startWorld();
/** @type {number[]} */
const navigation = [];
/** @type {number[]} */
const signIn = [];
for (let run = 0; run < RUNS; run += 1) {
  const page = await world.newPage();
  const started = performance.now();
  await page.goto(world.url);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  navigation.push(performance.now() - started);
  if (run === 0) {
    await page.locator('.signin-switch button:not([disabled])').click();
    for (const [label, value] of /** @type {[string, string][]} */ ([['Business / institute name *', 'Shop'], ['Full name *', 'Timer'], ['Registered email *', 'timer@example.com'],
      ['Contact number *', '1'], ['Address line 1 (Street / Building) *', 'Road']])) await page.getByLabel(label).fill(value);
    await page.getByLabel('Password', { exact: true }).fill('correct horse battery');
    await page.getByLabel('Confirm password').fill('correct horse battery');
    await page.getByRole('button', { name: 'Create account' }).click();
  } else {
    await page.getByLabel('Email address').fill('timer@example.com');
    await page.getByLabel('Password', { exact: true }).fill('correct horse battery');
    const answered = page.waitForResponse((response) => response.url().endsWith('/api/inventory') && (response.request().postData() ?? '').includes('"login"'));
    await page.getByRole('button', { name: 'Sign in' }).click();
    await answered;
    const drawnAfter = performance.now();
    await page.locator('.profile').filter({ hasText: 'Timer' }).waitFor();
    signIn.push(performance.now() - drawnAfter);
  }
  await page.locator('.profile').filter({ hasText: 'Timer' }).waitFor();
  await page.context().close();
}
await world.stop();
process.stdout.write(`navigation to drawn sign-in screen: median ${median(navigation).toFixed(0)} ms over ${RUNS} runs\n`);
process.stdout.write(`sign-in answer to drawn workspace: median ${median(signIn).toFixed(1)} ms over ${signIn.length} runs\n`);
