// A small end-to-end harness: Debian's chromium driven by playwright-core,
// the relay on a free loopback port over a fresh data folder, and a runner
// that prints one line "N passed, M failed".
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { startRelay } from '../tools/relay.mjs';
import { askedOf } from '../tools/relay/bridge.mjs';

/** A browser page that keeps its console errors and uncaught failures. @typedef {import('playwright-core').Page & { problems: string[] }} WorldPage */
/** @typedef {Awaited<ReturnType<typeof startWorld>>} World */
/** @typedef {[string, () => Promise<void>]} NamedTest */

const here = new URL('.', import.meta.url).pathname;
// The console bridge under test, in its build folder.
export const STOCKPIPE = resolve(process.env.ORVEX_STOCKPIPE ?? join(here, '../../build/stockpipe'));
// Screenshots for people to look at go into the build folder of the bridge
// under test, never into the source tree; ORVEX_SCREENSHOTS chooses another.
const SCREENSHOTS = resolve(process.env.ORVEX_SCREENSHOTS ?? join(dirname(STOCKPIPE), 'page-screenshots'));
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];

// How long a wait on the page may last before the case fails. Every wait is
// on a condition, so a quick machine never comes near it; a sign-in through
// the sanitized console bridge on two busy cores (a password hash, then the
// first snapshot) has passed Playwright's own 30 s.
const CONDITION_DEADLINE_MS = 120_000;

// What the pages of every world are waiting for: their requests to the
// relay not yet answered, the requests the relay has not yet answered and
// how far each has come, and its runs of the bridge not yet ended.
// A failed case prints it, so that a wait that ran out tells where it
// stood.
/** @type {Map<import('playwright-core').Request, { since: number, context: import('playwright-core').BrowserContext }>} */
const requestsUnderWay = new Map();
/** @type {Set<import('../tools/relay.mjs').RelayServer>} */
const relays = new Set();

/** @param {import('playwright-core').Request} request */
function requestAsked(request) {
  try {
    return askedOf(JSON.parse(request.postData() ?? ''));
  } catch {
    return 'request that is not JSON';
  }
}

function underWay() {
  const now = Date.now();
  const since = (/** @type {number} */ time) => `${((now - time) / 1000).toFixed(1)} s`;
  const lines = [
    ...[...requestsUnderWay].map(([request, { since: time }]) => `the page's ${requestAsked(request)}, for ${since(time)}`),
    ...[...relays].flatMap((relay) => relay.requestsUnderWay().map(({ asked, since: time, stage }) => `the relay's ${asked}, ${stage}, for ${since(time)}`)),
    ...[...relays].flatMap((relay) => relay.runsUnderWay().map(({ asked, since: time }) => `the bridge's ${asked}, for ${since(time)}`)),
  ];
  return lines.length === 0 ? 'no request under way' : `under way: ${lines.join('; ')}`;
}

// The relay runs `stockpipe` (by default the bridge under test) for each
// request.
/** @param {{ stockpipe?: string }} options */
export async function startWorld({ stockpipe = STOCKPIPE } = {}) {
  const data = await mkdtemp(join(tmpdir(), 'orvex-page-e2e-'));
  const relay = await startRelay({
    stockpipe,
    dist: process.env.ORVEX_PAGE_DIST ?? join(here, '../dist'),
    data,
    quiet: true,
  });
  relays.add(relay);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  return {
    // The address that carries the relay's secret: the first visit of each
    // browser context takes the relay's cookie there and lands on "/".
    url: relay.entryUrl,
    // The relay's own address, without the secret.
    origin: `http://127.0.0.1:${relay.address().port}`,
    browser,
    // The relay's data folder, for a separate run of the console bridge.
    data,
    // A fresh browser context is a fresh person: own cookie, own storage.
    /** @param {import('playwright-core').BrowserContextOptions} options @returns {Promise<WorldPage>} */
    async newPage(options = {}) {
      const context = await browser.newContext({ locale: 'en-US', timezoneId: 'Asia/Colombo', viewport: { width: 1440, height: 960 }, ...options });
      context.setDefaultTimeout(CONDITION_DEADLINE_MS);
      const page = await context.newPage();
      /** @type {string[]} */
      const problems = [];
      page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
      page.on('pageerror', (error) => problems.push(String(error)));
      // The context's requests include those of the page's workers.
      context.on('request', (request) => request.url().endsWith('/api/inventory') && requestsUnderWay.set(request, { since: Date.now(), context }));
      context.on('requestfinished', (request) => requestsUnderWay.delete(request));
      context.on('requestfailed', (request) => requestsUnderWay.delete(request));
      context.on('close', () => {
        for (const [request, made] of requestsUnderWay) if (made.context === context) requestsUnderWay.delete(request);
      });
      return Object.assign(page, { problems });
    },
    async stop() {
      await browser.close();
      relays.delete(relay);
      await new Promise((done) => relay.close(done));
      // A console bridge run that the relay started for a request still
      // under way when the browser closed may write into the folder while
      // it is removed: try again until it has ended.
      await rm(data, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

// On the sign-in screen: opens sign-up, fills the form and sends it. The
// second address line stays empty unless given.
/**
 * @param {import('playwright-core').Page} page
 * @param {{ business?: string, name: string, email: string, phone?: string, line1?: string, line2?: string, password: string }} person
 */
export async function submitSignUp(page, { business = 'Quarno Central Store', name, email, phone = '+94 77 123 4567', line1 = 'No. 45, Main Street', line2, password }) {
  await page.getByRole('button', { name: 'Sign up' }).click();
  await page.getByLabel('Business / institute name *').fill(business);
  await page.getByLabel('Full name *').fill(name);
  await page.getByLabel('Registered email *').fill(email);
  await page.getByLabel('Contact number *').fill(phone);
  await page.getByLabel('Address line 1 (Street / Building) *').fill(line1);
  if (line2 !== undefined) await page.getByLabel('Address line 2 (City / Postal code)').fill(line2);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByLabel('Confirm password').fill(password);
  await page.getByRole('button', { name: 'Create account' }).click();
}

/** @param {string} name @param {Iterable<NamedTest>} tests */
export async function run(name, tests) {
  const started = Date.now();
  let passed = 0;
  let failed = 0;
  for (const [title, test] of tests) {
    try {
      await test();
      passed += 1;
    } catch (error) {
      failed += 1;
      process.stdout.write(`FAILED ${name}: ${title}\n  ${String(/** @type {{ stack?: unknown } | null | undefined} */ (error)?.stack ?? error).split('\n').slice(0, 6).join('\n  ')}\n  ${underWay()}\n`);
    }
  }
  process.stdout.write(`${name}: ${passed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s)\n`);
  return failed;
}

// A step that leaves files for people to look at, such as screenshots, run
// after the cases. It checks nothing, so it is not a case and is not counted
// as passed; a step that could not leave its files says so and returns 1,
// for the run's status.
/** @param {string} name @param {string} what @param {() => Promise<void>} step */
export async function saveArtefacts(name, what, step) {
  try {
    await step();
    process.stdout.write(`${name}: ${what} saved\n`);
    return 0;
  } catch (error) {
    process.stdout.write(`FAILED ${name}: ${what} not saved\n  ${String(/** @type {{ stack?: unknown } | null | undefined} */ (error)?.stack ?? error).split('\n').slice(0, 6).join('\n  ')}\n`);
    return 1;
  }
}

/** @param {unknown} condition @param {string} message @returns {asserts condition} */
export function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Waits until `condition` holds, asking again every 50 ms, and fails after
// `ms`. What the page does in answer to an action (a request from its
// worker, a focus moved by an effect, a count kept by a route) happens on
// its own time: a check of it waits here instead of reading it at once.
// `what` names the condition; as a function it may tell what was last seen.
/** @param {() => unknown} condition @param {string | (() => string)} what @param {number} ms */
export async function until(condition, what, ms = CONDITION_DEADLINE_MS) {
  const deadline = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`not within ${ms / 1000} s: ${typeof what === 'function' ? what() : what}`);
    await new Promise((wake) => setTimeout(wake, 50));
  }
}

// Waits until `read()` gives `expected` (compared as JSON text); fails with
// the last value it gave.
/** @param {() => unknown} read @param {unknown} expected @param {string} what @param {number} ms */
export async function expectValue(read, expected, what, ms = CONDITION_DEADLINE_MS) {
  const want = JSON.stringify(expected);
  /** @type {unknown} */
  let last;
  await until(async () => JSON.stringify(last = await read()) === want, () => `${what} (last ${JSON.stringify(last)})`, ms);
}

// Chooses a page in the workspace's sidebar and waits until it is the page
// shown. The sidebar's choice is drawn as a transition, so right after the
// click the page left may still be the one in the window.
/** @param {import('playwright-core').Page} page @param {string} name */
export async function choosePage(page, name) {
  const button = page.getByRole('navigation', { name: 'Workspace pages' }).getByRole('button', { name, exact: true });
  await button.click();
  await expectValue(() => button.getAttribute('aria-current'), 'page', `${name} is the page shown`);
}

// A selection of a long list (products, open orders, open lines) lists its
// options once it is used: a key pressed on it, or a press that opens the
// browser's own list, which is not scriptable. So the press is given as its
// event, and the option chosen as that list would choose it.
/** @param {import('playwright-core').Locator} select @param {{ label: string }} option */
export async function chooseOption(select, option) {
  await select.focus();
  await select.dispatchEvent('mousedown');
  await select.selectOption(option);
}

// The browser's find (Ctrl+F) is not scriptable; Chromium's window.find
// searches the same rendered text, passes over text hidden from find, and
// scrolls to what it meets. Searches the page from its start.
/** @param {import('playwright-core').Page} page @param {string} text */
export function findInPage(page, text) {
  return page.evaluate((wanted) => {
    window.getSelection()?.removeAllRanges();
    return /** @type {{ find: (text: string) => boolean }} */ (/** @type {unknown} */ (window)).find(wanted);
  }, text);
}

// Whether a drawn row of the table holding `text` stands whole in the window.
/** @param {import('playwright-core').Page} page @param {string} table @param {string} text */
export function rowInView(page, table, text) {
  return page.evaluate(
    ({ selector, wanted }) => {
      const drawn = [...document.querySelectorAll(`${selector} tbody tr[aria-rowindex]`)].find((tr) => tr.textContent?.includes(wanted));
      const box = drawn?.getBoundingClientRect();
      return box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight;
    },
    { selector: table, wanted: text },
  );
}

// Waits for a text to be shown, within the same deadline as every other
// condition: a toast after a write comes only once the following snapshot is
// drawn, which a busy machine may take well over ten seconds to do.
/** @param {import('playwright-core').Locator} locator @param {string | RegExp} text */
export async function expectText(locator, text) {
  await locator.filter({ hasText: text }).first().waitFor();
}

// One request to a separate run of the console bridge `program` over the
// data folder `data`, as another program on the same computer would write.
/** @param {string} program @param {unknown} request @param {string} data @returns {Promise<any>} */
export function runBridge(program, request, data) {
  return new Promise((done, fail) => {
    const child = spawn(program, [], { env: { ...process.env, XDG_DATA_HOME: data }, stdio: ['pipe', 'pipe', 'ignore'] });
    // Pieces joined before decoding: a character may be split between two.
    /** @type {Buffer[]} */
    const pieces = [];
    child.stdout.on('data', (piece) => pieces.push(piece));
    child.on('error', fail);
    child.on('close', () => {
      const envelope = JSON.parse(Buffer.concat(pieces).toString('utf8'));
      if (envelope.error) fail(new Error(envelope.error));
      else done(envelope.data);
    });
    child.stdin.end(JSON.stringify(request));
  });
}

// The path of a screenshot named `name` in the screenshot folder, which it
// makes when missing.
/** @param {string} name */
export async function screenshotFile(name) {
  await mkdir(SCREENSHOTS, { recursive: true });
  return join(SCREENSHOTS, name);
}

/** @typedef {import('../src/lib/desktop').ShellInterface} ShellInterface */
/** @typedef {import('../src/lib/desktop').DownloadEnd} DownloadEnd */
/** How a scripted call to the shell ends: with an answer, or refused with a text. @typedef {{ answer: unknown } | { refusal: string }} ShellOutcome */
/**
 * What a fake desktop shell answers.
 * @typedef {object} FakeShellOptions
 * @property {Record<string, ShellOutcome>} [auth] Answers to sign-in steps by
 *   their action. Given, the page's requests stay in the page and every other
 *   request is answered null; without it they go on to the relay.
 * @property {ShellOutcome[]} [updates] Answers to the update calls in turn;
 *   after them, a configured feed with nothing newer.
 * @property {DownloadEnd[]} [downloads] How each download ends, in turn.
 * @property {string[]} [refusedWindowCalls] Window operations the shell does
 *   not allow, such as "minimize".
 */
/**
 * What a fake shell recorded since the page was loaded: each command with
 * its arguments, each window operation, each download address watched.
 * @typedef {{ requests: { command: string, args: any }[], windowCalls: string[], downloads: string[] }} ShellRecord
 */
/** @typedef {typeof window & { __fakeShell: ShellRecord }} FakeShellWindow */

// Runs in the page before its own script, in place of the desktop
// program's injected interface.
/** @param {FakeShellOptions} options */
function fakeShell({ auth, updates = [], downloads = [], refusedWindowCalls = [] }) {
  /** @type {ShellRecord} */
  const record = { requests: [], windowCalls: [], downloads: [] };
  /** @param {ShellOutcome} outcome */
  const settle = (outcome) => ('refusal' in outcome ? Promise.reject(outcome.refusal) : Promise.resolve(outcome.answer));
  /** @param {unknown} request */
  const relay = async (request) => {
    const answer = await fetch('/api/inventory', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' },
      body: JSON.stringify(request),
    });
    const envelope = await answer.json();
    if (typeof envelope.error === 'string') throw envelope.error;
    return envelope.data;
  };
  /** @param {string} command @param {any} args @returns {Promise<unknown>} */
  const invoke = (command, args) => {
    record.requests.push(JSON.parse(JSON.stringify({ command, args })));
    if (command === 'desktop_update') return settle(updates.shift() ?? { answer: { configured: true } });
    if (auth === undefined) return relay(args.request);
    const step = auth[args.request.auth?.action];
    return step === undefined ? Promise.resolve(null) : settle(step);
  };
  let maximised = false;
  /** @param {string} name */
  const windowCall = (name) => {
    record.windowCalls.push(name);
    return refusedWindowCalls.includes(name) ? Promise.reject(`Window operation ${name} is not allowed`) : Promise.resolve(null);
  };
  /** @type {ShellInterface} */
  const shell = {
    // Every answer comes as its text, as the shell hands over a small one.
    invoke: (command, args) => invoke(command, args).then((answer) => ({ text: JSON.stringify(answer ?? null) })),
    watchDownload: (address) => {
      record.downloads.push(address);
      const end = downloads.shift();
      return end === undefined ? Promise.reject('The fake shell has no download outcome left.') : Promise.resolve(end);
    },
    window: {
      isMaximized: () => windowCall('is_maximized').then(() => maximised),
      minimize: () => windowCall('minimize'),
      toggleMaximize: () => windowCall('toggle_maximize').then(() => {
        maximised = !maximised;
        return null;
      }),
      close: () => windowCall('close'),
      startDragging: () => windowCall('start_dragging'),
      onResized: () => Promise.resolve(() => {
        record.windowCalls.push('unlisten');
      }),
    },
  };
  Object.defineProperty(window, '__ORVEX_DESKTOP__', { value: true });
  Object.defineProperty(window, '__ORVEX__', { value: shell });
  /** @type {FakeShellWindow} */ (window).__fakeShell = record;
}

// Puts a fake desktop shell into every document `page` loads from now on.
/** @param {import('playwright-core').Page} page @param {FakeShellOptions} options */
export async function installFakeShell(page, options = {}) {
  await page.addInitScript(fakeShell, options);
}

// What the fake shell of the page's current document has recorded so far.
/** @param {import('playwright-core').Page} page @returns {Promise<ShellRecord>} */
export function shellRecord(page) {
  return page.evaluate(() => /** @type {FakeShellWindow} */ (window).__fakeShell);
}
