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
  it.each([0, 1, 2, 3, 32_766, 32_767, 32_768, 32_769, 32_770, 65_536, 65_537, 98_305, 200_003])(
    'equals the reference encoder for %i random bytes and decodes back',
    (size) => {
      const bytes = new Uint8Array(randomBytes(size));
      const text = bytesToBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(Buffer.from(base64ToBytes(text)).equals(Buffer.from(bytes))).toBe(true);
    },
  );

  it('keeps every byte value, including those that are not valid text', () => {
    const every = new Uint8Array(256 * 200).map((_, index) => index % 256);
    expect(bytesToBase64(every)).toBe(Buffer.from(every).toString('base64'));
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
