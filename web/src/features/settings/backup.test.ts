import { randomBytes } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';
import { BACKUP_LIMIT_BYTES } from '@/lib/api';
import { backupFileName, backupFilePieces, base64ToBlob, bytesToBase64 } from './backup';

// Cases that encode megabytes: seconds of work on a busy machine, so they
// carry a limit of their own that only a hang reaches. Their pauses resolve
// at once, so nothing here waits on the clock or the event loop.
const MEGABYTES_LIMIT_MS = 120_000;

describe('backup file name', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  // 00:30 in Colombo (UTC+5:30) is still the previous day in UTC; 21:00 in
  // Los Angeles (UTC-8) is already the next day in UTC.
  it.each([
    ['Asia/Colombo', '2026-03-01T00:30:00+05:30', '2026-03-01', 'quarno-orvex-backup-2026-02-28.sqlite3'],
    ['America/Los_Angeles', '2026-02-28T21:00:00-08:00', '2026-02-28', 'quarno-orvex-backup-2026-03-01.sqlite3'],
  ])('uses the UTC date in %s', (timeZone, instant, localDate, expected) => {
    process.env.TZ = timeZone;
    const now = new Date(instant);
    const local = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    expect(local).toBe(localDate);
    expect(backupFileName(now)).toBe(expected);
  });
});

describe('Base64 by slices', () => {
  const noPause = () => Promise.resolve();
  const bytesOf = async (file: Promise<Blob>) => Buffer.from(await (await file).arrayBuffer());

  // Around one slice, one group of three slices and one task of 16 groups.
  it.each([0, 1, 2, 3, 32_766, 32_767, 32_768, 32_769, 32_770, 65_536, 98_303, 98_304, 98_305, 1_572_863, 1_572_864, 1_572_866])(
    'equals the reference encoder for %i random bytes and decodes back',
    async (size) => {
      const bytes = new Uint8Array(randomBytes(size));
      const text = await bytesToBase64(bytes, noPause);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect((await bytesOf(base64ToBlob(text, noPause))).equals(Buffer.from(bytes))).toBe(true);
    },
    MEGABYTES_LIMIT_MS,
  );

  it(
    'gives the page a turn between tasks and keeps every byte value',
    async () => {
      const every = new Uint8Array(3_200_000).map((_, index) => (index * 7) % 256);
      let pauses = 0;
      const counted = async () => {
        pauses += 1;
      };
      const text = await bytesToBase64(every, counted);
      expect(text).toBe(Buffer.from(every).toString('base64'));
      expect(pauses).toBe(2);
      pauses = 0;
      expect((await bytesOf(base64ToBlob(text, counted))).equals(Buffer.from(every))).toBe(true);
      expect(pauses).toBe(2);
    },
    MEGABYTES_LIMIT_MS,
  );

  it.each([
    ['a character outside the alphabet', 'QUJD*EVG'],
    ['padding inside the text', 'QQ==QUJD'],
  ])('refuses %s', async (_name, text) => {
    await expect(base64ToBlob(text, noPause)).rejects.toThrow();
  });
});

describe('restore file', () => {
  const noPause = () => Promise.resolve();

  // A file that fails the test when read, to show the size is checked first.
  function unreadable(size: number): Blob {
    const refuse = () => Promise.reject(new Error('read'));
    return { size, arrayBuffer: refuse, slice: () => ({ arrayBuffer: refuse }) } as unknown as Blob;
  }

  it('refuses a file one byte over the limit without reading it', async () => {
    const failure = await backupFilePieces(unreadable(BACKUP_LIMIT_BYTES + 1)).catch((error: unknown) => error);
    expect(String(failure)).toBe('Error: Backup file exceeds the 50 MB limit.');
    await expect(backupFilePieces(unreadable(BACKUP_LIMIT_BYTES))).rejects.toThrow('read');
  });

  // Around the 1.5 MB a task reads: the pieces joined are the whole file's
  // Base64, one piece per task.
  it.each([
    [0, 0],
    [5, 1],
    [1_572_863, 1],
    [1_572_864, 1],
    [1_572_865, 2],
    [3_145_730, 3],
  ])('encodes a file of %i bytes in %i pieces', async (size, count) => {
    const bytes = new Uint8Array(randomBytes(size));
    const encoded = await backupFilePieces(new Blob([bytes]), noPause);
    expect(encoded.pieces).toHaveLength(count);
    expect(await encoded.text()).toBe(Buffer.from(bytes).toString('base64'));
  }, MEGABYTES_LIMIT_MS);
});
