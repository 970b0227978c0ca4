// Answers the service cannot give here, routed in Chromium: Google sign-in,
// the approval screen's check under repeated presses, and a profile
// picture that fails to load.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { check, expectText, run, startWorld, submitSignUp, until } from './harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const PASSWORD = 'correct horse battery';
const API = '**/api/inventory';

/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('playwright-core').Route} Route */

/** The page's request as sent. @param {import('playwright-core').Request} request @returns {any} */
function sent(request) {
  return JSON.parse(request.postData() ?? '{}');
}

/** @param {import('playwright-core').Request} request */
function action(request) {
  return sent(request).auth?.action;
}

/** @param {Page} page @param {string} url */
async function openSignIn(page, url) {
  await page.goto(url);
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  await page.locator('.signin-switch button:not([disabled])').waitFor();
}

// Signs up and waits for the workspace, which shows once the account
// exists. (The sign-in heading goes as soon as the sign-up form opens: a
// page closed then may take its sign-up with it.)
/** @param {Page} page @param {{ name: string, email: string }} person */
async function signUp(page, { name, email }) {
  await submitSignUp(page, { name, email, password: PASSWORD });
  await page.locator('.header-account').waitFor();
}

// Holds each routed request of `name` until the test answers it; `seen`
// counts every one that came. The page's requests reach the route in the
// order they were sent, so once one has come, every earlier one has too.
/** @param {Page} page @param {string} name */
async function holdRequests(page, name) {
  /** @type {Route[]} */
  const held = [];
  /** @type {(() => void)[]} */
  const waiting = [];
  const counted = { seen: 0 };
  await page.route(API, (route) => {
    if (action(route.request()) !== name) return route.fallback();
    counted.seen += 1;
    held.push(route);
    waiting.splice(0).forEach((wake) => wake());
  });
  return {
    held,
    get seen() {
      return counted.seen;
    },
    async next() {
      for (;;) {
        const route = held.shift();
        if (route) return route;
        await new Promise((wake) => waiting.push(() => wake(undefined)));
      }
    },
  };
}

const answer = (/** @type {unknown} */ data) => ({ contentType: 'application/json', body: JSON.stringify(data) });

// The test build offers no Google sign-in; the page is told it does.
/** @param {Page} page */
async function offerGoogle(page) {
  await page.route(API, (route) =>
    action(route.request()) === 'config' ? route.fulfill(answer({ data: { google_configured: true } })) : route.fallback());
}

const world = await startWorld();
await (async () => {
  // The account a Google sign-in stands for in the first case.
  const page = await world.newPage();
  await openSignIn(page, world.url);
  await signUp(page, { name: 'Ann Owner', email: 'ann@example.com' });
  await page.context().close();
})();

const failed = await run('sign-in side (canned answers)', [
  ['Google: the wait text, then each kind of answer leads where it should', async () => {
    // A signed-in answer is the answer of a real login for the same account,
    // so the relay holds a session and the workspace's own requests work.
    /** @type {[title: string, canned: unknown, expectation: (page: Page) => Promise<void>][]} */
    const cases = [
      ['signed in', 'login answer', async (page) => {
        await page.locator('.header-account').click();
        await expectText(page.getByRole('dialog', { name: 'Owner account' }), 'ann@example.com');
      }],
      ['setup ticket', { data: { setupTicket: 'S-1', email: 'gia@example.com' } }, async (page) => {
        await page.getByRole('heading', { name: 'Create your ORVEX master password' }).waitFor();
        await expectText(page.locator('.signin-content'), 'Use this password with gia@example.com to sign in');
      }],
      ['details missing', { data: { user: { id: 9, name: 'Gia Google', email: 'gia@example.com', role: 'member', picture: null, google_connected: true, business: '', phone: '', country: 'LK', business_type: 'retail', address: '' } } }, async (page) => {
        await page.getByRole('heading', { name: 'Setup your business' }).waitFor();
        check((await page.getByLabel('Full name *').inputValue()) === 'Gia Google', 'the Google name is offered');
      }],
    ];
    for (const [title, canned, expectation] of cases) {
      const page = await world.newPage();
      await offerGoogle(page);
      await openSignIn(page, world.url);
      const google = await holdRequests(page, 'google');
      await page.getByRole('button', { name: 'Continue with Google' }).click();
      const route = await google.next();
      await page.getByRole('button', { name: 'Complete sign-in in your browser…' }).waitFor();
      check(await page.getByRole('button', { name: 'Complete sign-in in your browser…' }).isDisabled(), `${title}: the button waits`);
      if (canned === 'login answer') {
        const login = { auth: { action: 'login', name: null, email: 'ann@example.com', password: PASSWORD, country: 'LK', phone: '', business: '', business_type: 'retail', address: '' }, command: 'auth' };
        await route.fulfill({ response: await route.fetch({ postData: JSON.stringify(login) }) });
      } else {
        await route.fulfill(answer(canned));
      }
      await expectation(page);
      check(google.held.length === 0, `${title}: one Google request`);
      await page.context().close();
    }
  }],
  ['the approval check sends one request however often it is pressed while it runs', async () => {
    const page = await world.newPage();
    await openSignIn(page, world.url);
    await page.route(API, (route) =>
      action(route.request()) === 'login'
        ? route.fulfill(answer({ data: { pending: true, pending_token: 'P-1', pending_account: { name: 'Dee Member', email: 'dee@example.com' } } }))
        : route.fallback());
    await page.getByLabel('Email address').fill('dee@example.com');
    await page.getByLabel('Password', { exact: true }).fill('anything at all');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('heading', { name: 'Approval pending' }).waitFor();
    const status = await holdRequests(page, 'approval_status');
    const button = page.locator('.approval-check');
    // Two presses in one task reach the handler before React has disabled
    // the button; a double click follows them.
    await button.evaluate((/** @type {HTMLButtonElement} */ element) => {
      element.click();
      element.click();
    });
    await button.dblclick({ force: true });
    const first = await status.next();
    check(sent(first.request()).auth.ticket === 'P-1', 'the ticket is sent');
    await expectText(button, 'Checking approval…');
    check(await button.isDisabled(), 'the button is disabled while checking');
    check(status.held.length === 0, `one request, not ${status.held.length + 1}`);
    await first.fulfill(answer({ data: { pending: true } }));
    await expectText(page.getByRole('status'), 'Approval is still pending.');
    check(status.held.length === 0, 'no request after the answer');
    // The next press after the answer asks again.
    await button.click();
    const second = await status.next();
    // The request of this press is the latest the route has seen: any that
    // the presses above sent is counted by now.
    check(status.seen === 2, `one request per check, not ${status.seen} for two`);
    await second.fulfill(answer({ error: 'The account service is unavailable' }));
    await expectText(page.getByRole('alert'), 'The account service is unavailable');
    check(!(await button.isDisabled()), 'the button works again');
    await page.context().close();
  }],
  ['a profile picture shows when it loads and gives way to initials when it does not', async () => {
    const picture = await readFile(join(here, '../dist/resources/QuarnoWordmark.png'));
    const page = await world.newPage();
    await openSignIn(page, world.url);
    await page.getByLabel('Email address').fill('ann@example.com');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('.header-account').waitFor();
    // The account's own answer to "me", with a Google picture address; the
    // picture itself never leaves the browser.
    let address = '';
    await page.route(API, async (route) => {
      if (action(route.request()) !== 'me') return route.fallback();
      const response = await route.fetch();
      const body = await response.json();
      body.data.user.picture = address;
      await route.fulfill({ response, body: JSON.stringify(body) });
    });
    await page.route('https://lh3.googleusercontent.com/**', (route) => {
      const url = route.request().url();
      if (url.endsWith('/fine')) return route.fulfill({ contentType: 'image/png', body: picture });
      if (url.endsWith('/missing')) return route.fulfill({ status: 404, body: '' });
      return route.abort('connectionrefused');
    });
    /** @type {[name: string, shown: boolean][]} */
    const cases = [['fine', true], ['missing', false], ['unreachable', false]];
    for (const [name, shown] of cases) {
      address = `https://lh3.googleusercontent.com/a/${name}`;
      await page.reload();
      await page.locator('.header-account').click();
      const avatar = page.getByRole('dialog', { name: 'Owner account' }).getByRole('img', { name: "Ann Owner's profile" });
      if (shown) {
        // The picture is laid out at its full size before it has loaded.
        await until(
          () => avatar.evaluate((badge) => {
            const image = badge.querySelector('img');
            return image !== null && image.complete && image.naturalWidth > 0;
          }),
          `${name}: the picture is drawn`,
        );
      } else {
        await expectText(avatar, 'AO');
        check((await avatar.locator('img').count()) === 0, `${name}: no broken picture is left`);
      }
    }
    await page.context().close();
  }],
]);
await world.stop();
process.exitCode = failed ? 1 : 0;
