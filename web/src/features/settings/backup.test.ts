import { randomBytes } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';
import { backupFileName, backupFileText, base64ToBytes, bytesToBase64, BACKUP_LIMIT_BYTES } from './backup';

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

  // Around one slice, one group of three slices and one task of 16 groups.
  it.each([0, 1, 2, 3, 32_766, 32_767, 32_768, 32_769, 32_770, 65_536, 98_303, 98_304, 98_305, 1_572_863, 1_572_864, 1_572_866])(
    'equals the reference encoder for %i random bytes and decodes back',
    async (size) => {
      const bytes = new Uint8Array(randomBytes(size));
      const text = await bytesToBase64(bytes, noPause);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(Buffer.from(await base64ToBytes(text, noPause)).equals(Buffer.from(bytes))).toBe(true);
    },
  );

  it('gives the page a turn between tasks and keeps every byte value', async () => {
    const every = new Uint8Array(3_200_000).map((_, index) => (index * 7) % 256);
    let pauses = 0;
    const counted = async () => {
      pauses += 1;
    };
    const text = await bytesToBase64(every, counted);
    expect(text).toBe(Buffer.from(every).toString('base64'));
    expect(pauses).toBe(2);
    expect(Buffer.from(await base64ToBytes(text)).equals(Buffer.from(every))).toBe(true);
  });

  it.each([
    ['a character outside the alphabet', 'QUJD*EVG'],
    ['padding inside the text', 'QQ==QUJD'],
  ])('refuses %s', async (_name, text) => {
    await expect(base64ToBytes(text, noPause)).rejects.toThrow();
  });
});

describe('restore file', () => {
  // A file that fails the test when read, to show the size is checked first.
  function unreadable(size: number): Blob {
    return { size, arrayBuffer: () => Promise.reject(new Error('read')) } as unknown as Blob;
  }

  it('refuses a file one byte over the limit without reading it', async () => {
    const failure = await backupFileText(unreadable(BACKUP_LIMIT_BYTES + 1)).catch((error: unknown) => error);
    expect(String(failure)).toBe('Error: Backup file exceeds the 50 MB limit.');
  });

  it('reads a file at the limit and encodes it', async () => {
    await expect(backupFileText(unreadable(BACKUP_LIMIT_BYTES))).rejects.toThrow('read');
    const small = new Blob([new Uint8Array([83, 81, 76, 0, 255])]);
    await expect(backupFileText(small)).resolves.toBe(Buffer.from([83, 81, 76, 0, 255]).toString('base64'));
  });
});
