// The page's answer digest read plainly from its rule, for the tests: the
// SHA-256 of the list of the SHA-256s of the answer's UTF-8 bytes in blocks
// of 64 KiB.
import { createHash } from 'node:crypto';

export function digestOfAnswer(answer: string | Uint8Array): string {
  const bytes = typeof answer === 'string' ? Buffer.from(answer, 'utf8') : Buffer.from(answer);
  const list = createHash('sha256');
  for (let at = 0; at < bytes.length; at += 65536) list.update(createHash('sha256').update(bytes.subarray(at, at + 65536)).digest());
  return list.digest('hex');
}
