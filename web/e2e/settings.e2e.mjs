// The Settings page, the desktop update panel and the guided tour end to
// end in Chromium through the relay and the console bridge.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { chmod, mkdtemp, readFile, rm, truncate, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { check, expectText, expectValue, installFakeShell, run, saveArtefacts, screenshotFile, shellRecord, startWorld, submitSignUp, until } from './harness.mjs';
import { startRelay } from '../tools/relay.mjs';

const here = new URL('.', import.meta.url).pathname;
const PASSWORD = 'correct horse battery';
// The deadline of a restore and the page's return to sign-in: it grows with
// the machine's speed, and takes many times longer under the sanitizers on
// two busy cores than on a desktop. A deadline only, never a measure of speed.
const RESTORE_MS = 180_000;

/** @typedef {import('playwright-core').Page} Page */
/** The page's window, where a script smuggled into release notes would leave its mark. @typedef {typeof window & { __hit?: unknown }} ShellTestWindow */

const RESTORE_QUESTION = (/** @type {string} */ name) =>
  `Restore database from "${name}"? This will replace your local inventory and accounts with the contents of the backup. You will need to sign in again.`;

/** @param {Page} page @param {{ name: string, email: string }} person */
async function signUp(page, { name, email }) {
  await page.goto(world.url);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('.signin-switch button:not([disabled])').waitFor();
  await submitSignUp(page, { name, email, password: PASSWORD });
  await page.getByRole('button', { name: 'Guide' }).waitFor();
}

/** @param {Page} page @param {string} email */
async function signIn(page, email) {
  await page.getByLabel('Email address').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('button', { name: 'Guide' }).waitFor();
}

/** @param {Page} page */
async function openSettings(page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
  await page.getByRole('navigation', { name: 'Settings categories' }).waitFor();
}

/** @param {Page} page @param {string} label */
const category = (page, label) => page.getByRole('navigation', { name: 'Settings categories' }).getByRole('button', { name: label });
const region = (/** @type {Page} */ page) => page.locator('#settings-content');

// Every request the page sends to the relay, by command. A restore's body is
// a Blob the browser does not show to the test: it counts as HELD_BODY.
const HELD_BODY = '(a body held as a Blob)';
/** @param {Page} page */
function recordCommands(page) {
  /** @type {string[]} */
  const commands = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/api/inventory')) return;
    const body = request.postData();
    commands.push(body === null || body === undefined ? HELD_BODY : JSON.parse(body).command);
  });
  return commands;
}

// A request through the relay with the page's own cookie, for setting up
// workspace data without going through other pages.
/** @param {Page} page @param {unknown} body @returns {Promise<any>} */
function relayRequest(page, body) {
  return page.evaluate(async (payload) => {
    const answer = await fetch('/api/inventory', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' },
      body: JSON.stringify(payload),
    });
    return answer.json();
  }, body);
}

/** @param {Page} page @param {string} name */
async function screenshotBothPalettes(page, name) {
  // No transitions, so that each palette is captured whole.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const before = await page.evaluate(() => document.body.dataset.theme ?? '');
  for (const theme of ['light', 'dark']) {
    await page.evaluate((value) => document.body.setAttribute('data-theme', value), theme);
    await page.screenshot({ path: await screenshotFile(`${name}-${theme}.png`) });
  }
  await page.evaluate((value) => document.body.setAttribute('data-theme', value), before);
}

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// axe-core's serious and critical findings (the context bypasses the page's
// policy so that the checker can be added).
/** @param {Page} page */
async function seriousFindings(page) {
  await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(async () => /** @type {typeof window & { axe: typeof import('axe-core') }} */ (window).axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

// A file of the given size, made sparse so that it costs no disk.
/** @param {string} folder @param {string} name @param {number} size */
async function sizedFile(folder, name, size) {
  const path = join(folder, name);
  await writeFile(path, '');
  await truncate(path, size);
  return path;
}

// A stand-in console bridge for the relay's own bookkeeping: it echoes the
// session it was given, hands out a token at login and answers the restore
// with success or failure as the request asks.
const ECHO_BRIDGE = `#!/usr/bin/env node
let text = '';
process.stdin.on('data', (piece) => { text += piece; });
process.stdin.on('end', () => {
  const request = JSON.parse(text);
  let answer = { data: { session: request.session } };
  if (request.command === 'auth' && request.auth.action === 'login') answer = { data: { token: 'T-1' } };
  if (request.command === 'restore_backup') answer = request.data_base64 === 'bad' ? { error: 'Invalid backup encoding.' } : { data: null };
  process.stdout.write(JSON.stringify(answer) + '\\n');
});
`;

const world = await startWorld();
const folder = await mkdtemp(join(tmpdir(), 'orvex-settings-e2e-'));

const failed = await run('settings, update panel and tour', [
  ['the relay forgets its session after a successful restore and keeps it after a failed one', async () => {
    const bridge = join(folder, 'echo-bridge.mjs');
    await writeFile(bridge, ECHO_BRIDGE);
    await chmod(bridge, 0o755);
    const relay = await startRelay({ stockpipe: bridge, dist: join(here, '../dist'), quiet: true });
    const address = `127.0.0.1:${relay.address().port}`;
    const entered = await fetch(relay.entryUrl, { redirect: 'manual' });
    const cookie = (entered.headers.get('set-cookie') ?? '').replace(/;.*$/s, '');
    const send = async (/** @type {unknown} */ body) => {
      const answer = await fetch(`http://${address}/api/inventory`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local', Origin: `http://${address}`, Cookie: cookie },
        body: JSON.stringify(body),
      });
      return answer.json();
    };
    try {
      await send({ command: 'auth', auth: { action: 'login' } });
      check((await send({ command: 'snapshot' })).data.session === 'T-1', 'the session is kept after login');
      check((await send({ command: 'restore_backup', data_base64: 'bad' })).error === 'Invalid backup encoding.', 'a failed restore');
      check((await send({ command: 'snapshot' })).data.session === 'T-1', 'a failed restore keeps the session');
      await send({ command: 'restore_backup', data_base64: 'U1FMaXRl' });
      check((await send({ command: 'snapshot' })).data.session === null, 'a successful restore forgets it');
    } finally {
      await new Promise((done) => relay.close(done));
    }
  }],

  ['the owner: Account access first, profile read and saved, the logo limit in bytes', async () => {
    const page = await world.newPage();
    await signUp(page, { name: 'Ann Owner', email: 'ann@example.com' });
    const commands = recordCommands(page);
    await openSettings(page);
    await expectValue(() => category(page, 'Account access').getAttribute('aria-pressed'), 'true', 'Account access is pressed');
    await expectValue(() => region(page).getAttribute('aria-label'), 'Account access settings', 'the region is labelled');
    const summary = page.locator('summary', { hasText: 'Warehouse profile' });
    await summary.click();
    await expectValue(() => page.getByLabel('Warehouse name').inputValue(), 'Quarno Central Store', 'the profile is read');
    await until(async () => commands.filter((command) => command === 'portal').length === 1, 'one read');
    await page.getByLabel('Warehouse name').fill('  Ann Traders  ');
    await page.getByLabel('Warehouse logo').setInputFiles(await sizedFile(folder, 'big.png', 1_850_001));
    await page.getByRole('button', { name: 'Save warehouse profile' }).click();
    await expectText(page.locator('.portal-notice.error'), 'Choose a logo smaller than 1.85 MB.');
    check(commands.filter((command) => command === 'portal').length === 1, 'nothing sent for the large logo');
    const logo = join(folder, 'logo.png');
    await writeFile(logo, Buffer.alloc(1_850_000, 7));
    await page.getByLabel('Warehouse logo').setInputFiles(logo);
    const saved = page.waitForRequest((request) => request.url().endsWith('/api/inventory') && (request.postData() ?? '').includes('save_profile'));
    await page.getByRole('button', { name: 'Save warehouse profile' }).click();
    const body = (await saved).postDataJSON();
    check(body.action.name === 'Ann Traders', `the name is trimmed: ${body.action.name}`);
    check(body.action.logo.startsWith('data:image/png;base64,') && body.action.logo.length === 22 + 2_466_668, 'the logo as a data address');
    await page.locator('.portal-notice.success').waitFor();
    await screenshotBothPalettes(page, 'settings-account-owner');
    // Shown again: read again; a save without a new logo sends the stored one.
    await category(page, 'About').click();
    await category(page, 'Account access').click();
    await summary.click();
    await expectValue(() => page.getByLabel('Warehouse name').inputValue(), 'Ann Traders', 'the saved name is read back');
    const again = page.waitForRequest((request) => request.url().endsWith('/api/inventory') && (request.postData() ?? '').includes('save_profile'));
    await page.getByRole('button', { name: 'Save warehouse profile' }).click();
    check((await again).postDataJSON().action.logo === body.action.logo, 'the stored logo goes back');
    // Password reset: page checks refuse without a request.
    await page.getByRole('button', { name: 'Reset password' }).click();
    await page.getByLabel('Current password').fill(PASSWORD);
    await page.getByLabel('New ORVEX password').fill('é'.repeat(200));
    await page.getByLabel('Confirm new password').fill('é'.repeat(200));
    const resets = () => commands.filter((command) => command === 'auth').length;
    const before = resets();
    await page.getByRole('button', { name: 'Update password' }).click();
    await expectText(page.getByRole('alert'), 'Use at most 256 bytes for your password.');
    await page.getByLabel('Confirm new password').fill('ö'.repeat(200));
    await page.getByRole('button', { name: 'Update password' }).click();
    await expectText(page.getByRole('alert'), 'Passwords do not match.');
    await page.getByRole('button', { name: 'Update password' }).scrollIntoViewIfNeeded();
    await screenshotBothPalettes(page, 'settings-password-reset');
    check(resets() === before, 'no reset request');
    await page.getByRole('button', { name: 'Cancel password reset' }).click();
    await expectValue(() => page.getByRole('alert').count(), 0, 'closing clears the error');
    check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    await page.context().close();
  }],

  ['inventory defaults, the refresh choice, theme choices with System following the colour scheme, and axe', async () => {
    const page = await world.newPage({ bypassCSP: true });
    await page.goto(world.url);
    // Ann is the first account; her stored location 7 does not exist.
    await page.evaluate(() => localStorage.setItem('orvex-preferences-1', '{"defaultLocation":7,"minimumStock":4,"refreshSeconds":3}'));
    await signIn(page, 'ann@example.com');
    await openSettings(page);
    await category(page, 'Inventory defaults').click();
    await expectValue(() => page.getByLabel('Default stock location').inputValue(), '0', 'a missing location starts at the first available');
    await expectValue(() => page.getByLabel('Default minimum stock').inputValue(), '4', 'the stored minimum');
    await category(page, 'Data & exports').click();
    await page.getByLabel('Automatic refresh').selectOption('30');
    const storedKey = () => page.evaluate(() => Object.keys(localStorage).find((name) => name.startsWith('orvex-preferences-')));
    await until(async () => (await storedKey()) !== undefined, 'the preferences are stored');
    const key = await storedKey();
    check(key !== undefined, 'the preferences are stored');
    const stored = () => page.evaluate((name) => JSON.parse(localStorage.getItem(name) ?? 'null'), key);
    await until(async () => (await stored()).refreshSeconds === 30, 'the refresh choice saves at once');
    await region(page).evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
    await until(async () => (await region(page).evaluate((element) => element.scrollTop)) > 0, 'Data & exports scrolls');
    await category(page, 'Inventory defaults').click();
    await expectValue(() => region(page).evaluate((element) => element.scrollTop), 0, 'a new category starts at the top');
    await page.getByLabel('Default minimum stock').fill('12');
    await page.getByRole('button', { name: 'Save defaults' }).click();
    await until(async () => JSON.stringify(await stored()) === '{"defaultLocation":0,"minimumStock":12,"refreshSeconds":30}', 'defaults saved');
    await page.getByLabel('Default stock location').selectOption({ label: 'Main warehouse' });
    await page.getByRole('button', { name: 'Save defaults' }).click();
    await until(async () => (await stored()).defaultLocation === 1, 'a chosen location is saved');
    await page.getByRole('button', { name: 'Reset defaults' }).click();
    await until(async () => JSON.stringify(await stored()) === '{"defaultLocation":0,"minimumStock":0,"refreshSeconds":30}', 'reset keeps the refresh');
    await expectValue(() => page.getByLabel('Default minimum stock').inputValue(), '0', 'the form is rebuilt');
    // Each save builds the form anew; by keyboard, the focus goes to the
    // control used, in the new form.
    const focusOn = () => page.evaluate(() => {
      const active = document.activeElement;
      return active === null || active === document.body ? 'nothing' : active.getAttribute('name') ?? active.textContent;
    });
    /** @type {[how: string, act: () => Promise<void>, saved: number, expected: string][]} */
    const keyboardSaves = [
      ['Enter in the minimum', async () => {
        await page.getByLabel('Default minimum stock').focus();
        await page.keyboard.press('Control+A');
        await page.keyboard.type('7');
        await page.keyboard.press('Enter');
      }, 7, 'minimum'],
      ['"Save defaults"', async () => {
        await page.getByLabel('Default minimum stock').fill('8');
        await page.getByRole('button', { name: 'Save defaults' }).focus();
        await page.keyboard.press('Enter');
      }, 8, 'Save defaults'],
      ['"Reset defaults"', async () => {
        await page.getByRole('button', { name: 'Reset defaults' }).focus();
        await page.keyboard.press('Enter');
      }, 0, 'Reset defaults'],
    ];
    for (const [how, act, saved, expected] of keyboardSaves) {
      await act();
      await until(async () => (await stored()).minimumStock === saved, `${how}: ${saved} saved`);
      await expectValue(focusOn, expected, `${how}: the focus on ${expected} in the rebuilt form`);
    }
    // The navigation stands above the content up to 1100 px.
    const navigationBeside = () => page.evaluate(() => {
      const navigation = document.querySelector('.settings-navigation')?.getBoundingClientRect();
      const content = document.querySelector('.settings-content')?.getBoundingClientRect();
      if (!navigation || !content) throw new Error('the settings navigation and content are not drawn');
      return navigation.right <= content.left;
    });
    await page.setViewportSize({ width: 1100, height: 900 });
    await until(async () => !(await navigationBeside()), 'above the content at 1100 px');
    await page.setViewportSize({ width: 1101, height: 900 });
    await until(async () => await navigationBeside(), 'beside the content at 1101 px');
    await page.setViewportSize({ width: 1440, height: 960 });
    await category(page, 'Appearance').click();
    const choices = page.getByRole('group', { name: 'Appearance' }).last();
    await choices.getByRole('button', { name: 'Mac Dark' }).click();
    await expectValue(() => page.evaluate(() => document.body.dataset.theme), 'dark', 'dark applied');
    await page.emulateMedia({ colorScheme: 'light' });
    await choices.getByRole('button', { name: 'System' }).click();
    await expectValue(() => page.evaluate(() => document.body.dataset.theme), 'light', 'System follows light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.locator('body[data-theme="dark"]').waitFor({ state: 'attached' });
    await expectValue(() => choices.locator('.theme-choice.selected .theme-preview.dark').count(), 1, 'the System preview turns dark');
    await expectValue(() => page.evaluate(() => localStorage.getItem('orvex-theme')), 'system', 'the choice is stored');
    await choices.getByRole('button', { name: 'Mac Light' }).click();
    // axe over every category and the tour card, in both palettes.
    const findings = [];
    for (const theme of ['light', 'dark']) {
      await page.evaluate((value) => document.body.setAttribute('data-theme', value), theme);
      for (const label of ['Account access', 'Inventory defaults', 'Data & exports', 'Appearance', 'About']) {
        await category(page, label).click();
        findings.push(...(await seriousFindings(page)).map((text) => `${theme} ${label}: ${text}`));
      }
      await page.getByRole('button', { name: 'Guide' }).click();
      await page.getByRole('complementary', { name: 'Guided tour' }).waitFor();
      findings.push(...(await seriousFindings(page)).map((text) => `${theme} tour: ${text}`));
      await page.getByRole('button', { name: 'Exit tour' }).click();
      await openSettings(page);
    }
    check(findings.length === 0, findings.join('\n'));
    await page.context().close();
  }],

  ['backup download, a declined and an oversized restore, then a restore back to the backup\'s accounts', async () => {
    const page = await world.newPage();
    await page.goto(world.url);
    await signIn(page, 'ann@example.com');
    const product = { name: 'Blue pen', sku: 'PEN-1', category: '', barcode: '', unit: 'pcs', minimum: 0, cost_price: 1, selling_price: 2 };
    check((await relayRequest(page, { command: 'create_product', ...product })).error === undefined, 'a product');
    const { data: before } = await relayRequest(page, { command: 'snapshot' });
    const move = { action: 'move', product: before.products[0].id, location: 1, quantity: 5, reference: 'R-1' };
    check((await relayRequest(page, { command: 'warehouse_operation', operation: move })).error === undefined, 'a movement');
    const { data: workspace } = await relayRequest(page, { command: 'snapshot' });
    const commands = recordCommands(page);
    await openSettings(page);
    await category(page, 'Data & exports').click();
    const downloading = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download Backup' }).click();
    const download = await downloading;
    const today = new Date().toISOString().slice(0, 10);
    check(download.suggestedFilename() === `quarno-orvex-backup-${today}.sqlite3`, `file name ${download.suggestedFilename()}`);
    const backup = join(folder, download.suggestedFilename());
    await download.saveAs(backup);
    await expectText(page.getByRole('status'), 'Database backup downloaded.');
    check((await readFile(backup)).subarray(0, 15).toString() === 'SQLite format 3', 'a SQLite file');
    const sql = (/** @type {string} */ statement) => execFileSync('sqlite3', [backup, statement]).toString().trim();
    check(sql('PRAGMA integrity_check') === 'ok', 'integrity check');
    check(sql('SELECT count(*) FROM sessions') === '0', 'no sessions in the backup');
    check(sql("SELECT count(*) FROM users WHERE email='ann@example.com'") === '1', 'the owner is in it');
    check(sql('SELECT count(*) FROM products') === String(workspace.products.length), 'the products are in it');
    check(sql('SELECT count(*) FROM movements') === String(workspace.movements.length), 'the movements are in it');
    await page.getByRole('button', { name: 'Download Backup' }).scrollIntoViewIfNeeded();
    await screenshotBothPalettes(page, 'settings-data-owner');

    // The keyboard reaches the restore field.
    await page.getByRole('button', { name: 'Download Backup' }).focus();
    await page.keyboard.press('Tab');
    await expectValue(() => page.evaluate(() => document.activeElement?.getAttribute('type')), 'file', 'Tab reaches the file field');

    /** @type {[type: string, message: string][]} */
    const questions = [];
    page.on('dialog', (dialog) => {
      questions.push([dialog.type(), dialog.message()]);
      if (dialog.type() === 'confirm') void (questions.length === 1 ? dialog.dismiss() : dialog.accept());
      else void dialog.accept();
    });
    const sentBefore = commands.length;
    await page.locator('input[type=file]').setInputFiles(backup);
    await expectValue(() => questions[0], ['confirm', RESTORE_QUESTION(download.suggestedFilename())], 'asked before a restore');
    const huge = await sizedFile(folder, 'huge.sqlite3', 52_428_801);
    await page.locator('input[type=file]').setInputFiles(huge);
    await expectText(page.getByRole('alert'), 'Error: Backup file exceeds the 50 MB limit.');
    check(!commands.slice(sentBefore).some((command) => command === 'restore_backup' || command === HELD_BODY), 'no restore request for the declined or oversized file');

    // A later account, not in the backup, disappears with the restore.
    const other = await world.newPage();
    await signUp(other, { name: 'Cy Later', email: 'cy@example.com' });
    await other.context().close();

    await page.locator('input[type=file]').setInputFiles(backup);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor({ timeout: RESTORE_MS });
    await expectValue(() => questions.at(-1), ['alert', 'Database restored. Sign in with an account from the backup.'], 'the restore is announced');
    await until(() => commands.includes(HELD_BODY), 'the restore was sent');
    await page.getByLabel('Email address').fill('cy@example.com');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('alert').waitFor();
    await signIn(page, 'ann@example.com');
    const { data: restored } = await relayRequest(page, { command: 'snapshot' });
    check(restored.products.length === 1 && restored.movements.length === 1, 'the backup\'s data is back');
    await page.context().close();
  }],

  ['a member sees neither the backup section nor the profile form, and has a 21-step tour', async () => {
    const page = await world.newPage();
    await signUp(page, { name: 'Bo Member', email: 'bo@example.com' });
    const commands = recordCommands(page);
    await openSettings(page);
    await page.getByRole('button', { name: 'Reset password' }).waitFor();
    check((await page.locator('summary', { hasText: 'Warehouse profile' }).count()) === 0, 'no profile form');
    check(!commands.includes('portal'), 'no profile read');
    await page.getByRole('button', { name: 'Reset password' }).click();
    await page.getByLabel('Current password').fill(PASSWORD);
    await page.getByLabel('New ORVEX password').fill(`${PASSWORD} two`);
    await page.getByLabel('Confirm new password').fill(`${PASSWORD} two`);
    await page.getByRole('button', { name: 'Update password' }).click();
    await expectText(page.getByRole('status'), 'Password updated. Use your new password the next time you sign in to ORVEX.');
    await expectValue(() => page.getByLabel('New ORVEX password').count(), 0, 'the form closes');
    await screenshotBothPalettes(page, 'settings-account-member');
    await category(page, 'Data & exports').click();
    await expectValue(() => page.locator('.settings-section').count(), 2, 'refresh and export only');
    check((await page.getByRole('button', { name: 'Download Backup' }).count()) === 0, 'no backup');
    await page.getByRole('button', { name: 'Guide' }).click();
    const card = page.getByRole('complementary', { name: 'Guided tour' });
    await expectText(card, 'Overview · Step 1 of 21');
    await card.getByLabel('Jump to a process').selectOption({ label: '21. Manage your workspace' });
    await expectText(card, 'Settings · Step 21 of 21');
    await card.getByRole('button', { name: 'Finish tour' }).click();
    await card.waitFor({ state: 'detached' });
    await page.context().close();
  }],

  ['the owner\'s tour: steps, outlines, jump list, Escape only inside the card', async () => {
    const page = await world.newPage();
    await page.goto(world.url);
    await signIn(page, 'ann@example.com');
    // The tour looks for its target once, when the step's page is drawn: a
    // page still loading gets no outline, so the first load ends first.
    await page.locator('.overview-metrics').waitFor();
    await page.getByRole('button', { name: 'Guide' }).click();
    const card = page.getByRole('complementary', { name: 'Guided tour' });
    await expectText(card, 'Overview · Step 1 of 22');
    await expectValue(() => page.evaluate(() => document.activeElement?.classList.contains('tour-card')), true, 'focus on the card');
    await expectValue(() => page.locator('.overview-metrics.tour-highlight').count(), 1, 'the metrics are outlined');
    await expectValue(() => card.getByRole('button', { name: 'Back' }).isDisabled(), true, 'Back disabled on the first step');
    await screenshotBothPalettes(page, 'tour-overview');
    await card.getByRole('button', { name: 'Next' }).click();
    await expectText(card, 'Warehouse · Step 2 of 22');
    await expectValue(() => page.locator('.tour-highlight').count(), 1, 'one outline');
    await expectValue(() => page.locator('[data-tour-action="location"].tour-highlight').count(), 1, 'the location button is outlined');
    await screenshotBothPalettes(page, 'tour-warehouse');
    await card.getByLabel('Jump to a process').selectOption({ label: '19. Trace and record movements' });
    await expectText(card, 'Stock ledger · Step 19 of 22');
    await expectValue(() => page.locator('.tour-highlight').count(), 0, 'no outline on step 19');
    await screenshotBothPalettes(page, 'tour-ledger');
    await card.getByLabel('Jump to a process').selectOption({ label: '8. Manage suppliers and customers' });
    await expectText(card, 'Partners · Step 8 of 22');
    await screenshotBothPalettes(page, 'tour-partners');
    await card.getByLabel('Jump to a process').selectOption({ label: '6. Search and print labels' });
    await expectText(card, 'Products · Step 6 of 22');
    await expectValue(() => page.locator('.workspace-searchbar.tour-highlight').count(), 1, 'step 6 outlines the search bar');
    await screenshotBothPalettes(page, 'tour-products');
    await card.getByLabel('Jump to a process').selectOption({ label: '13. Receive a purchase and print its GRN' });
    await expectValue(() => page.locator('.workspace-searchbar.tour-highlight').count(), 0, 'the search bar loses its outline');
    await expectValue(() => page.locator('[data-tour-action="fulfill"].tour-highlight').count(), 1, 'step 13 outlines fulfil');
    await card.getByLabel('Jump to a process').selectOption({ label: '21. Back up and restore' });
    await expectText(card, 'Settings · Step 21 of 22');
    await screenshotBothPalettes(page, 'tour-settings');
    await page.getByRole('button', { name: 'Guide' }).focus();
    await page.keyboard.press('Escape');
    check((await card.count()) === 1, 'Escape outside the card does not end the tour');
    await card.getByRole('button', { name: 'Next' }).focus();
    await page.keyboard.press('Escape');
    await card.waitFor({ state: 'detached' });
    await expectValue(() => page.evaluate(() => document.activeElement?.textContent?.trim()), 'Guide', 'focus returns to Guide');
    await expectValue(() => page.locator('.tour-highlight').count(), 0, 'no outline is left behind');
    await page.getByRole('button', { name: 'Guide' }).click();
    await expectText(card, 'Overview · Step 1 of 22');
    await page.getByRole('button', { name: 'Shortcuts' }).click();
    await card.waitFor({ state: 'detached' });
    await page.context().close();
  }],

  ['the update panel in a browser, then through a fake desktop shell', async () => {
    const browserPage = await world.newPage();
    await browserPage.goto(world.url);
    await signIn(browserPage, 'ann@example.com');
    await openSettings(browserPage);
    await category(browserPage, 'About').click();
    const button = browserPage.getByRole('button', { name: 'Check for Updates' });
    await until(async () => await button.isDisabled(), 'disabled in a browser');
    await expectText(browserPage.locator('.portal-updates-box'), 'Installed release version 1.0.0');
    await expectValue(() => browserPage.locator('.portal-version-badge').innerText(), 'v1.0.0', 'the badge');
    await expectValue(() => browserPage.locator('.portal-updates-status').innerText(), '', 'no status');
    await expectText(browserPage.locator('.settings-facts'), 'Local web app');
    await screenshotBothPalettes(browserPage, 'settings-about-browser');
    await browserPage.context().close();

    // A fake shell: inventory requests go on to the relay, update checks are
    // answered from a script and recorded.
    const page = await world.newPage();
    await installFakeShell(page, {
      updates: [
        { answer: { configured: true, version: '1.1.0', notes: '<img src=x onerror="window.__hit=1">Faster search' } },
        { refusal: 'The published version changed. Check again.' },
      ],
    });
    await page.goto(world.url);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await signIn(page, 'ann@example.com');
    // The automatic check finds an installable update and shows About.
    const box = page.locator('.portal-updates-box');
    await expectText(box, 'Update Available: Version 1.1.0');
    await expectValue(() => category(page, 'About').getAttribute('aria-pressed'), 'true', 'About is shown');
    await expectText(page.locator('.portal-updates-status'), 'Version 1.1.0 is available.');
    await expectText(page.locator('.settings-facts'), 'Desktop app');
    check((await box.locator('img').count()) === 0 && (await page.evaluate(() => /** @type {ShellTestWindow} */ (window).__hit)) === undefined, 'notes are text only');
    await expectText(page.locator('.portal-release-notes'), '<img src=x');
    await screenshotBothPalettes(page, 'settings-about-update');
    await page.getByRole('button', { name: 'Install Update & Restart' }).click();
    await expectText(page.locator('.portal-updates-status'), 'The published version changed. Check again.');
    await page.getByRole('button', { name: 'Install Update & Restart' }).waitFor();
    const updateCalls = async () => (await shellRecord(page)).requests.filter(({ command }) => command === 'desktop_update').map(({ args }) => args);
    await expectValue(updateCalls, [{}, { installVersion: '1.1.0' }], 'the update calls');
    // Settings opened later starts on Account access again.
    await page.getByRole('button', { name: 'Overview', exact: true }).first().click();
    await openSettings(page);
    await expectValue(() => category(page, 'Account access').getAttribute('aria-pressed'), 'true', 'Account access again');
    await page.context().close();
  }],

  ['through a fake desktop shell, each save ends as the shell says: cancelled silently, failed with its reason', async () => {
    const FULL = 'The file could not be saved: No space left on device';
    const page = await world.newPage();
    // Inventory requests go on to the relay; each download's end comes from
    // a script of outcomes, and the addresses watched are recorded.
    await installFakeShell(page, {
      downloads: [
        { outcome: 'cancelled', message: '' },
        { outcome: 'failed', message: FULL },
        { outcome: 'cancelled', message: '' },
        { outcome: 'failed', message: FULL },
        { outcome: 'saved', message: '' },
        { outcome: 'failed', message: FULL },
        { outcome: 'failed', message: FULL },
        { outcome: 'saved', message: '' },
        { outcome: 'failed', message: FULL },
      ],
    });
    const watched = async () => (await shellRecord(page)).downloads.length;
    // The page's policy forbids the test's own waiting functions: asked
    // again from here until the count is reached.
    const waitForWatched = (/** @type {number} */ count) => until(async () => (await watched()) >= count, `${count} downloads watched`);
    await page.goto(world.url);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await signIn(page, 'ann@example.com');
    await openSettings(page);
    await category(page, 'Data & exports').click();
    const backupButton = page.getByRole('button', { name: 'Download Backup' });
    const backupSection = page.locator('.settings-section').filter({ hasText: 'Database backup & restore' });

    // The backup: cancelled, then failed.
    await backupButton.click();
    await waitForWatched(1);
    // "Working…" until the save has ended.
    await backupButton.waitFor();
    check((await backupSection.getByRole('status').count()) === 0 && (await backupSection.getByRole('alert').count()) === 0, 'a cancelled backup says nothing');
    await backupButton.click();
    await expectText(backupSection.getByRole('alert'), FULL);
    check((await backupSection.getByRole('status').count()) === 0, 'no success status beside the failure');
    check((await backupSection.getByRole('alert').innerText()) === FULL, 'the shell text unchanged');

    // The products report: cancelled, failed, then saved.
    const exportProducts = page.getByRole('button', { name: 'Export products CSV' });
    await exportProducts.click();
    await waitForWatched(3);
    await exportProducts.click();
    await expectText(page.locator('.page-error'), FULL);
    check((await page.locator('#toast').count()) === 0, 'no toast for a cancelled or failed report');
    // Loads apply meanwhile (the focus that a closing save dialog gives
    // back, the timed ones): each shows in "Last refreshed at", drawn with
    // the error line, and leaves the failure standing.
    const refreshed = page.locator('.settings-refresh .settings-help');
    for (const when of ['after a focus load', 'after a second load']) {
      const before = await refreshed.innerText();
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await refreshed.filter({ hasNotText: before }).waitFor();
      const line = page.locator('.page-error[role="alert"] > span');
      check((await line.count()) === 1 && (await line.innerText()) === FULL, `the failure still shown ${when}`);
    }
    // The next save takes it away, and this one is confirmed.
    await exportProducts.click();
    await expectText(page.locator('#toast'), 'CSV exported');
    check((await page.locator('.page-error').count()) === 0, 'the next save cleared the failure');

    // Failed once more, the report is saved again by the line's Retry,
    // which names it: failed again, then saved and confirmed like a first
    // export. Each attempt goes through the shell's save of its own.
    await exportProducts.click();
    await expectText(page.locator('.page-error'), FULL);
    await until(async () => (await page.locator('#toast').count()) === 0, 'the earlier confirmation gone');
    const retry = page.locator('.page-error').getByRole('button', { name: 'Retry', exact: true });
    check((await retry.getAttribute('title')) === 'Save quarno-products.csv again', `Retry names the report: ${await retry.getAttribute('title')}`);
    await retry.click();
    await waitForWatched(7);
    await expectText(page.locator('.page-error'), FULL);
    check((await page.locator('#toast').count()) === 0, 'no toast for a retry that failed');
    await retry.click();
    await expectText(page.locator('#toast'), 'CSV exported');
    check((await page.locator('.page-error').count()) === 0, 'the retried save cleared the failure');

    // The import template, failed: the dialog says why.
    await page.getByRole('button', { name: 'Products', exact: true }).first().click();
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import products from CSV' });
    await dialog.getByRole('button', { name: 'Download CSV Template' }).click();
    await expectText(dialog.getByRole('alert'), FULL);
    check((await watched()) === 9, `nine downloads watched: ${await watched()}`);
    const { downloads: addresses } = await shellRecord(page);
    check(addresses.every((address) => address.startsWith('blob:')) && new Set(addresses).size === 9, 'each its own address');
    check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    await page.context().close();
  }],

]);

// Every category at two sizes, for people to look at; slow on a small
// machine, so saved only with ORVEX_SETTINGS_SHOTS=1.
const unsaved = process.env.ORVEX_SETTINGS_SHOTS !== '1' ? 0 : await saveArtefacts('settings', 'screenshots of every category at two sizes', async () => {
  /** @type {[width: number, height: number][]} */
  const sizes = [[1440, 960], [900, 650]];
  for (const [width, height] of sizes) {
    const page = await world.newPage({ viewport: { width, height } });
    await page.goto(world.url);
    await signIn(page, 'ann@example.com');
    await openSettings(page);
    for (const [label, name] of /** @type {[label: string, name: string][]} */ ([['Account access', 'account'], ['Inventory defaults', 'inventory'], ['Data & exports', 'data'], ['Appearance', 'appearance'], ['About', 'about']])) {
      await category(page, label).click();
      await screenshotBothPalettes(page, `settings-${name}-${width}`);
      await region(page).evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
    }
    await page.context().close();
  }
});

await world.stop();
await rm(folder, { recursive: true, force: true });
process.exit(failed === 0 && unsaved === 0 ? 0 : 1);
