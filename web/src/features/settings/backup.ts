// The database backup as the page offers and accepts it: the download's
// file name, the restore's checks in their order, and the Base64 round
// trip of the file's bytes. Single script thread.
import { BACKUP_LIMIT_BYTES, TextPieces } from '@/lib/api';
import { nextTask, type Pause } from '@/lib/workspace';

export const BACKUP_TYPE = 'application/x-sqlite3';
export const BACKUP_ACCEPT = '.sqlite3,.db,.sqlite';
export const BACKUP_TOO_LARGE = 'Backup file exceeds the 50 MB limit.';
export const RESTORED_ALERT = 'Database restored. Sign in with an account from the backup.';
const SLICE_BYTES = 32_768;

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

// Three slices make a whole number of Base64 groups (98,304 bytes), so each
// group's text can be encoded alone and the texts joined: the result is the
// same as encoding the whole file at once.
const GROUP_BYTES = SLICE_BYTES * 3;
// Encoded or decoded per task before the page gets a turn (about 1.5 MB),
// so that a large backup never holds the page for long.
const GROUPS_PER_TASK = 16;
const DECODE_CHARACTERS = (GROUP_BYTES / 3) * 4;

// One character per byte, built a slice of 32,768 bytes at a time so that
// no single call receives millions of arguments, then standard Base64 with
// its closing "=" characters.
export async function bytesToBase64(bytes: Uint8Array, pause: Pause = nextTask): Promise<string> {
  const texts: string[] = [];
  for (let start = 0, group = 0; start < bytes.length; start += GROUP_BYTES, group += 1) {
    if (group > 0 && group % GROUPS_PER_TASK === 0) await pause();
    const end = Math.min(start + GROUP_BYTES, bytes.length);
    let characters = '';
    for (let slice = start; slice < end; slice += SLICE_BYTES) {
      characters += String.fromCharCode.apply(null, bytes.subarray(slice, Math.min(slice + SLICE_BYTES, end)) as unknown as number[]);
    }
    texts.push(btoa(characters));
  }
  return texts.join('');
}

// Standard Base64 back to bytes, a group at a time, each group's bytes a
// piece of the Blob (the whole file is never one array in the page); a text
// that is not Base64 fails with the web view's own message.
export async function base64ToBlob(text: string, pause: Pause = nextTask): Promise<Blob> {
  const type = { type: BACKUP_TYPE };
  if (text.length % 4 !== 0) return new Blob([Uint8Array.from(atob(text), (character) => character.charCodeAt(0))], type);
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (let start = 0, group = 0; start < text.length; start += DECODE_CHARACTERS, group += 1) {
    if (group > 0 && group % GROUPS_PER_TASK === 0) await pause();
    const characters = atob(text.slice(start, start + DECODE_CHARACTERS));
    const bytes = new Uint8Array(characters.length);
    for (let index = 0; index < characters.length; index += 1) bytes[index] = characters.charCodeAt(index);
    pieces.push(bytes);
    size += bytes.length;
  }
  // Padding inside the text would make the file shorter than the text says.
  if (size !== (text.length / 4) * 3 - padding) throw new Error('The backup is not valid Base64.');
  return new Blob(pieces, type);
}

// The file's contents for `restore_backup` as Base64 pieces, read and
// encoded a task's worth (1.5 MB, a whole number of Base64 groups) at a
// time, so neither the file nor its text is ever held whole; refused unread
// above the limit.
export async function backupFilePieces(file: Blob, pause: Pause = nextTask): Promise<TextPieces> {
  if (file.size > BACKUP_LIMIT_BYTES) throw new Error(BACKUP_TOO_LARGE);
  const taskBytes = GROUP_BYTES * GROUPS_PER_TASK;
  const pieces: Blob[] = [];
  for (let start = 0; start < file.size; start += taskBytes) {
    if (start > 0) await pause();
    const bytes = new Uint8Array(await file.slice(start, Math.min(start + taskBytes, file.size)).arrayBuffer());
    pieces.push(new Blob([await bytesToBase64(bytes, pause)]));
  }
  return new TextPieces(pieces);
}
