import { afterEach, describe, expect, it, vi } from 'vitest';
import { saveFile } from './download';
import { SaveFailure, failureText, isFailureOfKind } from '../api';
import type { DownloadEnd } from '../desktop';

// A page with one body, whose links record what they were asked to do, in
// desktop mode when a shell's download watch is given.
function installPage(watchDownload?: (address: string) => Promise<DownloadEnd>) {
  const events: string[] = [];
  const link = { href: '', download: '', hidden: false, click: () => events.push(`click ${link.href}`), remove: () => {} };
  vi.stubGlobal('document', { createElement: () => link, body: { append: () => {} } });
  const watch = watchDownload && ((address: string) => {
    events.push(`watch ${address}`);
    return watchDownload(address);
  });
  vi.stubGlobal('window', {
    setTimeout: () => 0,
    ...(watch ? { __ORVEX_DESKTOP__: true, __ORVEX__: { watchDownload: watch } } : {}),
  });
  return { events, link };
}

afterEach(() => vi.unstubAllGlobals());

const FULL_DISK = 'The file could not be saved: No space left on device';

describe('saveFile', () => {
  it.each([
    ['saved', { outcome: 'saved', message: '' }, 'saved'],
    ['cancelled in the dialog', { outcome: 'cancelled', message: '' }, 'cancelled'],
  ] as const)('desktop, %s', async (_name, end, expected) => {
    const { events, link } = installPage(() => Promise.resolve(end));
    await expect(saveFile(new Blob(['x']), 'quarno-products.csv')).resolves.toBe(expected);
    expect(link.download).toBe('quarno-products.csv');
    // The outcome is awaited for the very address the link hands over,
    // watched before the link is followed.
    expect(events).toEqual([`watch ${link.href}`, `click ${link.href}`]);
  });

  // A caller tells the failures apart by kind; the screen shows the shell's
  // text unchanged, or the text form of what broke.
  it.each([
    ['the shell reports a failed save', () => Promise.resolve({ outcome: 'failed', message: FULL_DISK } as const), 'refused', FULL_DISK],
    ['the shell breaks while watching', () => Promise.reject(new Error('bridge closed')), 'transport', 'Error: bridge closed'],
    ['the shell rejects with its own text', () => Promise.reject('bridge closed'), 'transport', 'bridge closed'],
  ] as const)('desktop, %s', async (_name, watch, kind, text) => {
    installPage(watch);
    const failure = await saveFile(new Blob(['x']), 'backup.sqlite3').catch((caught: unknown) => caught);
    expect(failure).toBeInstanceOf(SaveFailure);
    expect(isFailureOfKind(failure, kind)).toBe(true);
    expect(failureText(failure)).toBe(text);
  });

  it('desktop without the shell\'s interface fails as transport before any link is followed', async () => {
    const { events } = installPage();
    vi.stubGlobal('window', { setTimeout: () => 0, __ORVEX_DESKTOP__: true });
    const failure = await saveFile(new Blob(['x']), 'backup.sqlite3').catch((caught: unknown) => caught);
    expect(isFailureOfKind(failure, 'transport')).toBe(true);
    expect(failureText(failure)).toBe('Error: The desktop shell is not available.');
    expect(events).toEqual([]);
  });

  it('a browser keeps the outcome to itself: handed over counts as saved', async () => {
    const { events, link } = installPage();
    await expect(saveFile(new Blob(['x']), 'quarno-products.csv')).resolves.toBe('saved');
    expect(events).toEqual([`click ${link.href}`]);
  });
});
