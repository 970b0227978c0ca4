import { describe, expect, it, vi } from 'vitest';
import { createUpdateRunner, LATEST_STATUS, type UpdateView } from './updateRunner';

// An update function whose calls settle only when the test says so.
function controlledUpdate() {
  const calls: { version: string | null; settle: (answer: unknown) => void; fail: (failure: unknown) => void }[] = [];
  const update = (version: string | null) =>
    new Promise<unknown>((settle, fail) => {
      calls.push({ version, settle, fail });
    });
  // The call made `index`-th, which the test expects to have been made.
  const call = (index: number) => {
    const made = calls[index];
    if (made === undefined) throw new Error(`no update call ${index + 1} was made`);
    return made;
  };
  return { calls, call, update };
}

function setUp() {
  const { calls, call, update } = controlledUpdate();
  const views: UpdateView[] = [];
  const show = vi.fn();
  const runner = createUpdateRunner(update, (view) => views.push(view), () => show);
  return { calls, call, views, show, runner };
}

describe('one check or install at a time', () => {
  it.each([
    [
      'nothing newer',
      { configured: true },
      { result: { configured: true, version: null, notes: null }, status: LATEST_STATUS, shown: 0 },
    ],
    [
      'an empty version is no update',
      { configured: true, version: '', notes: 'x' },
      { result: { configured: true, version: '', notes: 'x' }, status: LATEST_STATUS, shown: 0 },
    ],
    [
      'an update without the signing key',
      { configured: false, version: '1.1.0', notes: null },
      {
        result: { configured: false, version: '1.1.0', notes: null },
        status: 'Version 1.1.0 is available. Installation requires the ORVEX release signing key.',
        shown: 0,
      },
    ],
    [
      'an installable update raises the show request',
      { configured: true, version: '1.1.0', notes: 'Faster <b>search</b>' },
      { result: { configured: true, version: '1.1.0', notes: 'Faster <b>search</b>' }, status: 'Version 1.1.0 is available.', shown: 1 },
    ],
  ])('%s', async (_name, answer, expected) => {
    const { call, views, show, runner } = setUp();
    const running = runner.run(null);
    expect(runner.view()).toEqual({ busy: true, result: null, status: '' });
    call(0).settle(answer);
    await running;
    expect(runner.view()).toEqual({ busy: false, result: expected.result, status: expected.status });
    expect(show).toHaveBeenCalledTimes(expected.shown);
    expect(views.at(-1)).toEqual(runner.view());
  });

  it('drops a second call made before the first one settles, in the same moment', async () => {
    const { calls, call, runner } = setUp();
    const first = runner.run(null);
    const second = runner.run('1.1.0');
    await second;
    expect(calls.map((call) => call.version)).toEqual([null]);
    call(0).settle({ configured: true, version: '1.1.0' });
    await first;
    const third = runner.run('1.1.0');
    expect(calls.map((call) => call.version)).toEqual([null, '1.1.0']);
    call(1).settle({ configured: true });
    await third;
    expect(runner.view().status).toBe(LATEST_STATUS);
  });

  it('keeps the earlier result on a failure and shows the text without one "Error: "', async () => {
    const { call, runner } = setUp();
    const check = runner.run(null);
    call(0).settle({ configured: true, version: '1.1.0', notes: 'n' });
    await check;
    const install = runner.run('1.1.0');
    expect(runner.view().status).toBe('');
    call(1).fail(new Error('Error: The published version changed. Check again.'));
    await install;
    expect(runner.view()).toEqual({
      busy: false,
      result: { configured: true, version: '1.1.0', notes: 'n' },
      status: 'Error: The published version changed. Check again.',
    });
    const again = runner.run('1.1.0');
    call(2).fail('Download request failed with status: 404 Not Found');
    await again;
    expect(runner.view().status).toBe('Download request failed with status: 404 Not Found');
    expect(runner.view().result?.version).toBe('1.1.0');
  });
});
