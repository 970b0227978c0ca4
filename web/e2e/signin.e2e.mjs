// The sign-in side end to end in Chromium through the relay.
import { check, expectText, run, screenshotFile, startWorld, submitSignUp, until } from './harness.mjs';

const PASSWORD = 'correct horse battery';

/** @typedef {import('playwright-core').Page} Page */

/** @param {Page} page @param {Omit<Parameters<typeof submitSignUp>[1], 'password'>} fields */
const signUp = (page, fields) => submitSignUp(page, { line2: 'Colombo 03', ...fields, password: PASSWORD });

// A screenshot in each palette, switching the body attribute alone.
/** @param {Page} page @param {string} name */
async function screenshotBothPalettes(page, name) {
  const before = await page.evaluate(() => document.body.dataset.theme ?? '');
  for (const theme of ['light', 'dark']) {
    await page.evaluate((value) => document.body.setAttribute('data-theme', value), theme);
    await page.screenshot({ path: await screenshotFile(`${name}-${theme}.png`) });
  }
  await page.evaluate((value) => document.body.setAttribute('data-theme', value), before);
}

// The accessible name of the focused element, asked again until it is
// `name`: a dialog moves the focus in an effect after it is drawn, and
// hands it back in the effect's cleanup after it is gone.
/** @param {Page} page @param {string} name @param {string} what */
async function focusReaches(page, name, what) {
  /** @type {string | null | undefined} */
  let focused;
  await until(async () => (focused = await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) === name, () => `${what} (focus on ${focused})`);
}

/** @param {Page} page @param {string} url */
async function openSignIn(page, url) {
  await page.goto(url);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('.signin-switch button:not([disabled])').waitFor();
}

const world = await startWorld();
const failed = await run('sign-in side (browser mode)', [
  ['the owner registers, reaches the workspace, opens the account card and signs out', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    await signUp(page, { name: 'Ann Owner', email: 'ann@example.com' });
    await page.locator('.profile').filter({ hasText: 'Ann Owner' }).waitFor();
    await page.locator('.header-account').click();
    const dialog = page.getByRole('dialog', { name: 'Owner account' });
    await dialog.waitFor();
    await focusReaches(page, 'Close account', 'focus goes to the close button');
    await expectText(dialog.locator('.account-role'), 'Workspace owner');
    await screenshotBothPalettes(page, 'account-dialog');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await focusReaches(page, 'Open your account', 'focus returns to the account button');
    await page.locator('.header-account').click();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await page.reload();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    await page.context().close();
  }],
  ['a second person registers as a member, and a wrong password keeps what was typed', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    await signUp(page, { name: 'Bo Member', email: 'bo@example.com' });
    await page.locator('.header-account').click();
    await page.getByRole('dialog', { name: 'Workspace account' }).waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
    await page.getByLabel('Email address').fill('bo@example.com');
    await page.getByLabel('Password', { exact: true }).fill('not the password');
    await page.getByRole('button', { name: 'Sign in' }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    const message = await alert.innerText();
    check(!message.startsWith('Error: '), `the message loses its "Error: " prefix: ${message}`);
    check((await page.getByLabel('Email address').inputValue()) === 'bo@example.com', 'the e-mail stays');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('.profile').filter({ hasText: 'Bo Member' }).waitFor();
    await page.context().close();
  }],
  ['a login request carries null name, the default choices and empty texts', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    const sent = page.waitForRequest((request) => request.url().endsWith('/api/inventory') && (request.postData() ?? '').includes('"login"'));
    await page.getByLabel('Email address').fill('nobody@example.com');
    await page.getByLabel('Password', { exact: true }).fill('whatever it is');
    await page.getByRole('button', { name: 'Sign in' }).click();
    const body = (await sent).postDataJSON();
    check(
      JSON.stringify(body) ===
        JSON.stringify({ auth: { action: 'login', name: null, email: 'nobody@example.com', password: 'whatever it is', country: 'LK', phone: '', business: '', business_type: 'retail', address: '' }, command: 'auth' }),
      `login body: ${JSON.stringify(body)}`,
    );
    await page.context().close();
  }],
  ['blank contact details lead to profile completion, whose answer opens the workspace', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    await signUp(page, { name: 'Cy Blank', email: 'cy@example.com', phone: '   ', line1: '   ', line2: '' });
    await page.getByRole('heading', { name: 'Setup your business' }).waitFor();
    await screenshotBothPalettes(page, 'profile-completion');
    await page.getByLabel('Business / institute name *').fill('Cy Traders');
    await page.getByLabel('Contact number *').fill('+94 11 222 3333');
    await page.getByLabel('Address line 1 (Street / Building) *').fill('12 Lake Road');
    await page.getByRole('button', { name: 'Complete Setup & Launch Inventory' }).click();
    await page.locator('.profile').filter({ hasText: 'Cy Blank' }).waitFor();
    check((await page.locator('.setup-modal-dialog').count()) === 0, 'no store-profile dialog');
    await page.context().close();
  }],
  ['leaving profile completion keeps the session: the next start lays the store-profile dialog over the workspace', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    await signUp(page, { name: 'Dee Later', email: 'dee@example.com', phone: '  ', line1: ' ' });
    await page.getByRole('heading', { name: 'Setup your business' }).waitFor();
    await page.getByRole('button', { name: '← Cancel & return to sign in' }).click();
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'Complete Store Profile' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    // The close event follows the closing itself by a task.
    // (Polled from here: the page's policy refuses the evaluated predicates
    // of waitForFunction.)
    await until(async () => (await page.evaluate(() => document.body.style.overflow)) === '', 'the page scrolls again');
    await page.reload();
    await dialog.waitFor();
    check((await dialog.getByLabel('Registered email').inputValue()) === 'dee@example.com', 'the e-mail is shown');
    await screenshotBothPalettes(page, 'store-profile-dialog');
    await dialog.getByLabel('Contact number *').fill('+94 11 000 0000');
    await dialog.getByLabel('Address line 1 (Street / Building) *').fill('7 Hill Street');
    await dialog.getByLabel('Address line 2 (City / Postal code)').fill('Kandy, 20000');
    const sent = page.waitForRequest((request) => request.url().endsWith('/api/inventory') && (request.postData() ?? '').includes('complete_google'));
    await dialog.getByRole('button', { name: 'Complete Setup & Launch Inventory' }).click();
    check((await sent).postDataJSON().auth.address === '7 Hill Street, Kandy, 20000', 'address joined by ", "');
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.profile').filter({ hasText: 'Dee Later' }).waitFor();
    await page.context().close();
  }],
  ['"orvex-signed-out" and an AUTH_REQUIRED answer return to sign-in', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    await page.getByLabel('Email address').fill('ann@example.com');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('.profile').filter({ hasText: 'Ann Owner' }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('orvex-signed-out')));
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    // The relay forgets nothing here, so the service's own answer is routed.
    await page.route('**/api/inventory', (route) =>
      route.fulfill({ status: 401, contentType: 'application/json', body: '{"error":"AUTH_REQUIRED"}' }));
    await page.getByLabel('Email address').fill('ann@example.com');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await expectText(page.getByRole('alert'), 'AUTH_REQUIRED');
    await page.context().close();
  }],
  ['canned answers: a setup ticket opens the master-password view; pending opens the approval screen', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    const answers = [{ data: { setupTicket: 'S1', email: 'g@example.com' } }, { data: { pending: true, pending_token: 'P1', pending_account: { name: 'Dee', email: 'dee@example.com' } } }, { data: { pending: true } }];
    const accepted = 'a'.repeat(12);
    // Once the setup ticket is out, a request with any master password but
    // the accepted one is noted as it arrives and takes no canned answer.
    let refusedSent = false;
    await page.route('**/api/inventory', (route) => {
      if (answers.length === 2 && JSON.parse(route.request().postData() ?? '{}').auth?.password !== accepted) {
        refusedSent = true;
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: 'A refused password was sent.' }) });
      }
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify(answers.shift()) });
    });
    await page.getByLabel('Email address').fill('g@example.com');
    await page.getByLabel('Password', { exact: true }).fill('anything at all');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Create your ORVEX master password' }).waitFor();
    await screenshotBothPalettes(page, 'master-password');
    // 200 two-byte characters pass the field's 256-unit limit but not the
    // 256-byte rule, and nothing is sent.
    await page.getByLabel('Master password', { exact: true }).fill('é'.repeat(200));
    await page.getByLabel('Confirm master password').fill('é'.repeat(200));
    await page.getByRole('button', { name: 'Save and continue' }).click();
    await expectText(page.getByRole('alert'), 'Use at most 256 bytes for your master password.');
    await page.getByLabel('Master password', { exact: true }).fill(accepted);
    await page.getByLabel('Confirm master password').fill('b'.repeat(12));
    await page.getByRole('button', { name: 'Save and continue' }).click();
    await expectText(page.getByRole('alert'), 'Passwords do not match.');
    await page.getByLabel('Confirm master password').fill(accepted);
    await page.getByRole('button', { name: 'Save and continue' }).click();
    await page.getByRole('heading', { name: 'Approval pending' }).waitFor();
    // The accepted password's request came after any the page could have
    // sent for the refused one, and the route has seen it.
    check(!refusedSent, 'no request for the refused password');
    await until(async () => (await page.evaluate(() => document.activeElement?.id)) === 'approval-title', 'focus on the title');
    await screenshotBothPalettes(page, 'approval');
    await page.getByRole('button', { name: 'Check approval status' }).click();
    await expectText(page.getByRole('status'), 'Approval is still pending.');
    await page.getByRole('button', { name: 'Use another account' }).click();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await page.context().close();
  }],
  ['the theme choice survives a reload; screenshots of both palettes at two sizes', async () => {
    /** @type {[width: number, height: number][]} */
    const sizes = [[1440, 960], [900, 650]];
    for (const [width, height] of sizes) {
      const page = await world.newPage({ viewport: { width, height } });
      await openSignIn(page, world.url);
      await page.screenshot({ path: await screenshotFile(`signin-light-${width}x${height}.png`) });
      await page.getByRole('button', { name: 'Mac Dark' }).click();
      // The choice is applied and stored by one effect: once the body is
      // dark, the choice is kept, and the reload may come.
      await until(async () => (await page.evaluate(() => document.body.dataset.theme)) === 'dark', 'dark after the choice');
      await page.reload();
      await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
      await until(async () => (await page.evaluate(() => document.body.dataset.theme)) === 'dark', 'dark after the reload');
      check((await page.getByRole('button', { name: 'Mac Dark' }).getAttribute('aria-pressed')) === 'true', 'Mac Dark pressed');
      await page.getByRole('button', { name: 'Sign up' }).click();
      await page.screenshot({ path: await screenshotFile(`signup-dark-${width}x${height}.png`) });
      check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
      await page.context().close();
    }
  }],
]);
await world.stop();
process.exitCode = failed ? 1 : 0;
