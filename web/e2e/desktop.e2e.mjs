// The page in desktop mode, with a fake shell injected into Chromium in
// place of the desktop program's script interface.
import { check, expectText, installFakeShell, run, shellRecord, startWorld, until } from './harness.mjs';

const USER = { id: 5, name: 'Ann Owner', email: 'ann@example.com', role: 'owner', picture: null, google_connected: false,
  business: 'Shop', phone: '+94 77', country: 'LK', business_type: 'retail', address: 'Main Street' };

/** A command the page sent through the shell. @typedef {import('./harness.mjs').ShellRecord['requests'][number]} ShellCall */

const world = await startWorld();
const failed = await run('sign-in side (desktop mode)', [
  ['requests carry the session, window controls work and report failures', async () => {
    const page = await world.newPage();
    // The shell answers the sign-in steps itself and refuses to minimise.
    await installFakeShell(page, {
      auth: {
        me: { refusal: 'AUTH_REQUIRED' },
        config: { answer: { google_configured: false } },
        login: { answer: { token: 'T-1', user: USER } },
        logout: { answer: {} },
      },
      refusedWindowCalls: ['minimize'],
    });
    await page.goto(world.url);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    check((await page.locator('.signin-window-drag[data-orvex-drag-region]').count()) === 1, 'the drag strip is there');
    const controls = page.getByRole('group', { name: 'Window controls' });
    await controls.getByRole('button', { name: 'Maximize window' }).click();
    await controls.getByRole('button', { name: 'Restore window' }).waitFor();
    await controls.getByRole('button', { name: 'Minimize window' }).click();
    await expectText(controls.getByRole('alert'), 'Window operation minimize is not allowed');
    await controls.getByRole('button', { name: 'Restore window' }).click();
    await controls.getByRole('button', { name: 'Maximize window' }).waitFor();
    await until(async () => (await controls.getByRole('alert').count()) === 0, 'the next press clears the alert');

    await page.getByLabel('Email address').fill('ann@example.com');
    await page.getByLabel('Password', { exact: true }).fill('correct horse battery');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('.profile').filter({ hasText: 'Ann Owner' }).waitFor();
    // The shell's calls as recorded so far.
    const shellCalls = async () => (await shellRecord(page)).requests;
    // The workspace asks for its snapshot and the update check once it is
    // drawn, from its effects: both are under way before the sign-out.
    await until(async () => {
      const calls = await shellCalls();
      return calls.some(({ command }) => command === 'desktop_update') && calls.some(({ args }) => args.request?.command === 'snapshot');
    }, 'the workspace asked for its snapshot and for an update check');
    await page.locator('.header-account').click();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();

    // The sign-in screen asks for its settings once it is drawn again.
    const expectedSessions = JSON.stringify(['me:null', 'config:null', 'login:null', 'logout:T-1', 'config:null']);
    /** @param {ShellCall[]} calls */
    const authSessions = (calls) => calls
      .filter(({ command, args }) => command !== 'desktop_update' && args.request.command === 'auth')
      .map(({ args }) => `${args.request.auth.action}:${args.request.session}`);
    /** @type {string[]} */
    let seen = [];
    await until(async () => JSON.stringify(seen = authSessions(await shellCalls())) === expectedSessions, () => `sessions: ${seen}`);
    const commands = await shellCalls();
    const updates = commands.filter(({ command }) => command === 'desktop_update');
    check(JSON.stringify(updates.map(({ args }) => args)) === '[{}]', `one automatic update check after sign-in: ${JSON.stringify(updates)}`);
    const requests = commands.filter(({ command }) => command !== 'desktop_update');
    const snapshots = requests.filter(({ args }) => args.request.command === 'snapshot');
    check(snapshots.length > 0 && snapshots.every(({ args }) => args.request.session === 'T-1'), 'the workspace loads its snapshot with the session');
    check(requests.every(({ command }) => command === 'inventory_request'), 'one bridge command');
    check(page.problems.length === 0, `no console errors: ${page.problems.join(' | ')}`);
    await page.context().close();
  }],
]);
await world.stop();
process.exitCode = failed ? 1 : 0;
