import { afterEach, describe, expect, it, vi } from 'vitest';
import { saveFile } from './download';
import { failureText } from './failure';
import type { DownloadEnd } from './shell';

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

  it('desktop, a failed save rejects with the shell text shown unchanged', async () => {
    installPage(() => Promise.resolve({ outcome: 'failed', message: FULL_DISK }));
    const failure = await saveFile(new Blob(['x']), 'backup.sqlite3').catch((caught: unknown) => caught);
    expect(failureText(failure)).toBe(FULL_DISK);
  });

  it('a browser keeps the outcome to itself: handed over counts as saved', async () => {
    const { events, link } = installPage();
    await expect(saveFile(new Blob(['x']), 'quarno-products.csv')).resolves.toBe('saved');
    expect(events).toEqual([`click ${link.href}`]);
  });
});
