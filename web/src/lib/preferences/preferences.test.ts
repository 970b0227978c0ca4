import { afterEach, describe, expect, it, vi } from 'vitest';
import { effectiveTheme, parsePreferences, preferencesText, readLanguage, readStoredThemeText, readThemeChoice } from './preferences';

function storage(values: Record<string, string>) {
  vi.stubGlobal('window', { localStorage: { getItem: (key: string) => values[key] ?? null, setItem: () => {} } });
}
afterEach(() => vi.unstubAllGlobals());

describe('reading the preferences record', () => {
  it.each([
    ['{"defaultLocation":4,"minimumStock":"10","refreshSeconds":15}', [4, 0, 15]],
    ['{"minimumStock":1000000000}', [0, 1000000000, 3]],
    ['{"minimumStock":1000000001}', [0, 0, 3]],
    ['{"minimumStock":-1,"defaultLocation":-3}', [0, 0, 3]],
    ['{"minimumStock":2.5}', [0, 0, 3]],
    ['{"defaultLocation":9007199254740992}', [0, 0, 3]],
    ['{"defaultLocation":9007199254740991}', [9007199254740991, 0, 3]],
    ['{"refreshSeconds":5}', [0, 0, 3]],
    ['{"refreshSeconds":"30"}', [0, 0, 3]],
    ['{"refreshSeconds":null}', [0, 0, 3]],
    ['{"refreshSeconds":0}', [0, 0, 0]],
    ['null', [0, 0, 3]],
    ['[]', [0, 0, 3]],
    ['42', [0, 0, 3]],
    ['not json', [0, 0, 3]],
    ['', [0, 0, 3]],
    [null, [0, 0, 3]],
  ])('%j reads as %j', (text, [defaultLocation, minimumStock, refreshSeconds]) => {
    expect(parsePreferences(text)).toEqual({ defaultLocation, minimumStock, refreshSeconds });
  });

  it('writes compact JSON in a fixed member order', () => {
    expect(preferencesText({ refreshSeconds: 3, minimumStock: 0, defaultLocation: 7 } as never)).toBe(
      '{"defaultLocation":7,"minimumStock":0,"refreshSeconds":3}',
    );
  });
});

describe('theme and language', () => {
  it.each([
    ['dark', 'dark', 'dark'],
    ['system', 'system', 'system'],
    ['System', 'light', 'System'],
    ['', 'light', 'light'],
    [undefined, 'light', 'light'],
  ])('stored %j: the workspace reads %j, the sign-in screens keep %j', (stored, workspace, signIn) => {
    storage(stored === undefined ? {} : { 'orvex-theme': stored });
    expect(readThemeChoice()).toBe(workspace);
    expect(readStoredThemeText()).toBe(signIn);
  });

  it.each([
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['dark', false, 'dark'],
    ['System', true, 'System'],
  ])('choice %j with a dark system %s shows %j', (choice, dark, shown) => expect(effectiveTheme(choice, dark)).toBe(shown));

  it.each([
    ['en-GB', 'en-GB'],
    ['en-gb', 'en-US'],
    [undefined, 'en-US'],
  ])('language %j reads as %j', (stored, expected) => {
    storage(stored === undefined ? {} : { 'orvex-language': stored });
    expect(readLanguage()).toBe(expected);
  });

  it('storage that throws gives the defaults', () => {
    vi.stubGlobal('window', { localStorage: { getItem: () => { throw new Error('denied'); } } });
    expect([readThemeChoice(), readLanguage()]).toEqual(['light', 'en-US']);
  });
});
