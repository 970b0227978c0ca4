// axe-core over every screen and dialog of the sign-in side, in both
// palettes: no serious or critical finding. Answers the service cannot give
// here (a setup ticket, a pending approval) are routed canned answers.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { check, run, startWorld, submitSignUp, until } from './harness.mjs';

/** @typedef {import('playwright-core').Page} Page */

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const PASSWORD = 'correct horse battery';
/** @type {[button: string, theme: string][]} */
const PALETTES = [['Mac Light', 'light'], ['Mac Dark', 'dark']];
// Reduced motion: a palette switch then takes effect at once, so the
// checker never measures a colour half-way through a transition.
/** @type {import('playwright-core').BrowserContextOptions} */
const PAGE_OPTIONS = { bypassCSP: true, reducedMotion: 'reduce' };

/** @param {Page} page */
async function seriousFindings(page) {
  // The page's policy refuses inline script, so the checker is added from
  // a context that bypasses it (once per document).
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(async () => /** @type {typeof window & { axe: typeof import('axe-core') }} */ (window).axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

// The findings on what is shown now, in each palette by the body attribute
// (the screens past sign-in have no theme buttons of their own).
/** @param {Page} page @param {string} screen */
async function findingsInBothPalettes(page, screen) {
  const findings = [];
  const before = await page.evaluate(() => document.body.dataset.theme ?? '');
  for (const [, theme] of PALETTES) {
    await page.evaluate((value) => document.body.setAttribute('data-theme', value), theme);
    findings.push(...(await seriousFindings(page)).map((text) => `${theme} ${screen} ${text}`));
  }
  await page.evaluate((value) => document.body.setAttribute('data-theme', value), before);
  return findings;
}

// Presses a palette button and waits until the body carries its palette,
// which the page sets in an effect after the press.
/** @param {Page} page @param {string} button @param {string} theme */
async function choosePalette(page, button, theme) {
  await page.getByRole('button', { name: button }).click();
  await until(async () => (await page.evaluate(() => document.body.dataset.theme)) === theme, `${button}: the body's palette is ${theme}`);
}

/** @param {Page} page @param {string} url */
async function openSignIn(page, url) {
  await page.goto(url);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('.signin-switch button:not([disabled])').waitFor();
}

/** @param {Page} page @param {Omit<Parameters<typeof submitSignUp>[1], 'password'>} fields */
const signUp = (page, fields) => submitSignUp(page, { ...fields, password: PASSWORD });

const world = await startWorld();
const failed = await run('sign-in side (accessibility)', [
  ['sign-in and sign-up in both palettes', async () => {
    const page = await world.newPage(PAGE_OPTIONS);
    const findings = [];
    for (const [button, theme] of PALETTES) {
      await page.goto(world.url);
      await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
      await choosePalette(page, button, theme);
      findings.push(...(await seriousFindings(page)).map((text) => `${button} sign-in ${text}`));
      await page.locator('.signin-switch button:not([disabled])').click();
      await page.getByRole('heading', { name: 'Create your account' }).waitFor();
      findings.push(...(await seriousFindings(page)).map((text) => `${button} sign-up ${text}`));
    }
    check(findings.length === 0, findings.join('\n'));
    await page.context().close();
  }],
  ['the master-password view and the approval screen, from canned answers', async () => {
    const page = await world.newPage(PAGE_OPTIONS);
    const findings = [];
    for (const [button, theme] of PALETTES) {
      await openSignIn(page, world.url);
      await choosePalette(page, button, theme);
      const answers = [
        { data: { setupTicket: 'S1', email: 'g@example.com' } },
        { data: { pending: true, pending_token: 'P1', pending_account: { name: 'Dee Member', email: 'dee@example.com' } } },
      ];
      await page.route('**/api/inventory', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(answers.shift()) }));
      await page.getByLabel('Email address').fill('g@example.com');
      await page.getByLabel('Password', { exact: true }).fill('anything at all');
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.getByRole('heading', { name: 'Create your ORVEX master password' }).waitFor();
      findings.push(...(await seriousFindings(page)).map((text) => `${button} master password ${text}`));
      await page.getByLabel('Master password', { exact: true }).fill('a'.repeat(12));
      await page.getByLabel('Confirm master password').fill('a'.repeat(12));
      await page.getByRole('button', { name: 'Save and continue' }).click();
      await page.getByRole('heading', { name: 'Approval pending' }).waitFor();
      findings.push(...(await seriousFindings(page)).map((text) => `${button} approval ${text}`));
      await page.unroute('**/api/inventory');
    }
    check(findings.length === 0, findings.join('\n'));
    await page.context().close();
  }],
  ['the account dialog, profile completion and the store-profile dialog', async () => {
    const findings = [];
    const owner = await world.newPage(PAGE_OPTIONS);
    await openSignIn(owner, world.url);
    await signUp(owner, { name: 'Ann Owner', email: 'ann@example.com' });
    await owner.locator('.header-account').click();
    await owner.getByRole('dialog', { name: 'Owner account' }).waitFor();
    findings.push(...(await findingsInBothPalettes(owner, 'account dialog')));
    await owner.context().close();

    const member = await world.newPage(PAGE_OPTIONS);
    await openSignIn(member, world.url);
    await signUp(member, { name: 'Dee Later', email: 'dee@example.com', phone: ' ', line1: ' ' });
    await member.getByRole('heading', { name: 'Setup your business' }).waitFor();
    findings.push(...(await findingsInBothPalettes(member, 'profile completion')));
    await member.getByRole('button', { name: '← Cancel & return to sign in' }).click();
    await member.reload();
    await member.getByRole('dialog', { name: 'Complete Store Profile' }).waitFor();
    findings.push(...(await findingsInBothPalettes(member, 'store-profile dialog')));
    check(findings.length === 0, findings.join('\n'));
    await member.context().close();
  }],
]);
await world.stop();
process.exitCode = failed ? 1 : 0;
