import { afterEach, describe, expect, it, vi } from 'vitest';
import { failureMessage, isFailureOfKind, RequestFailure } from '@/lib/api';
import { BROWSER_UPDATE_ANSWER, desktopUpdate } from './desktopUpdate';

afterEach(() => vi.unstubAllGlobals());

describe('the update command', () => {
  it('in a browser answers "not here" without calling anything', async () => {
    const invoke = vi.fn();
    vi.stubGlobal('window', { __ORVEX__: { invoke } });
    await expect(desktopUpdate('1.1.0')).resolves.toEqual(BROWSER_UPDATE_ANSWER);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('in the desktop program sends the version to install, or none for a check', async () => {
    const invoke = vi.fn(() => Promise.resolve({ text: '{"configured":true}' }));
    vi.stubGlobal('window', { __ORVEX_DESKTOP__: true, __ORVEX__: { invoke } });
    await desktopUpdate(null);
    await desktopUpdate('1.1.0');
    expect(invoke.mock.calls).toEqual([['desktop_update', {}], ['desktop_update', { installVersion: '1.1.0' }]]);
  });

  // A caller decides by kind; the outcome line shows the same words as the
  // shell's own rejection.
  it.each([
    ['the updater refuses with its own text', { invoke: () => Promise.reject('The published version changed. Check again.') }, 'service', 'The published version changed. Check again.'],
    ['the shell breaks', { invoke: () => Promise.reject(new TypeError('bridge closed')) }, 'transport', 'TypeError: bridge closed'],
    ['the shell\'s interface is missing', undefined, 'transport', 'The desktop shell is not available.'],
  ] as const)('%s', async (_name, shell, kind, message) => {
    vi.stubGlobal('window', { __ORVEX_DESKTOP__: true, __ORVEX__: shell });
    const failure = await desktopUpdate(null).catch((caught: unknown) => caught);
    expect(failure).toBeInstanceOf(RequestFailure);
    expect(isFailureOfKind(failure, kind)).toBe(true);
    expect(failureMessage(failure)).toBe(message);
  });
});
