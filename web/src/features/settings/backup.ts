// The database backup as the page offers and accepts it: the download's
// file name, the restore's checks in their order, and the Base64 round
// trip of the file's bytes. Single script thread.

export const BACKUP_LIMIT_BYTES = 52_428_800; // 50 × 1024 × 1024
export const BACKUP_TYPE = 'application/x-sqlite3';
export const BACKUP_ACCEPT = '.sqlite3,.db,.sqlite';
export const BACKUP_TOO_LARGE = 'Backup file exceeds the 50 MB limit.';
export const RESTORED_ALERT = 'Database restored. Sign in with an account from the backup.';
const SLICE_BYTES = 32_768;
const ADDRESS_LIFETIME_MS = 1_000;

// The UTC date, whatever the local zone: the first ten characters of the
// ISO form of the time.
export function backupFileName(now: Date): string {
  return `quarno-orvex-backup-${now.toISOString().slice(0, 10)}.sqlite3`;
}

export function restoreQuestion(fileName: string): string {
  return (
    `Restore database from "${fileName}"? This will replace your local inventory and accounts ` +
    'with the contents of the backup. You will need to sign in again.'
  );
}

// One character per byte, built a slice at a time so that no single call
// receives millions of arguments, then encoded once so that padding comes
// only at the end.
export function bytesToBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    pieces.push(String.fromCharCode.apply(null, bytes.subarray(start, start + SLICE_BYTES) as unknown as number[]));
  }
  return btoa(pieces.join(''));
}

export function base64ToBytes(text: string): Uint8Array {
  const characters = atob(text);
  const bytes = new Uint8Array(characters.length);
  for (let index = 0; index < characters.length; index += 1) bytes[index] = characters.charCodeAt(index);
  return bytes;
}

// The export answer's file, or a clear failure when the answer holds none.
export function backupBytes(answer: unknown): Uint8Array {
  const data = answer !== null && typeof answer === 'object' ? (answer as { data_base64?: unknown }).data_base64 : undefined;
  if (typeof data !== 'string') throw new Error('The backup answer holds no database file.');
  return base64ToBytes(data);
}

// Offers the bytes as a download through a temporary link; the object
// address is released a second later, once the download has taken it.
export function offerDownload(bytes: Uint8Array, name: string): void {
  const address = URL.createObjectURL(new Blob([bytes], { type: BACKUP_TYPE }));
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  window.setTimeout(() => URL.revokeObjectURL(address), ADDRESS_LIFETIME_MS);
}

// The file's contents for `restore_backup`: refused unread above the limit.
export async function backupFileText(file: Blob): Promise<string> {
  if (file.size > BACKUP_LIMIT_BYTES) throw new Error(BACKUP_TOO_LARGE);
  return bytesToBase64(new Uint8Array(await file.arrayBuffer()));
}
