// The memory of a browser's renderer processes, for the page benchmarks:
// the proportional set (Pss) of every renderer started under this Node
// process, with each one's anonymous, file-backed and shared parts. The
// page and its workers live in one of them; the others are the browser's
// own.
import { readdirSync, readFileSync } from 'node:fs';

const MiB = (/** @type {number} */ bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;

/** @returns {{ total: number, each: string[] }} bytes in all, and one line per process, largest first */
export function rendererMemory() {
  const self = String(process.pid);
  /** @type {Map<string, string | undefined>} process id -> its parent's */
  const parents = new Map();
  /** @type {Map<string, string>} process id -> its command line */
  const lines = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      lines.set(pid, readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    } catch {
      // gone meanwhile
    }
  }
  const ours = (/** @type {string} */ pid) => {
    for (let /** @type {string | undefined} */ at = pid, depth = 0; at && depth < 10; at = parents.get(at), depth += 1) if (at === self) return true;
    return false;
  };
  let total = 0;
  /** @type {[bytes: number, line: string][]} */
  const each = [];
  for (const [pid, line] of lines) {
    if (!line.includes('--type=renderer') || !ours(pid)) continue;
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (/** @type {string} */ name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) * 1024;
      total += field('Pss');
      each.push([field('Pss'), `${MiB(field('Pss'))} (anonymous ${MiB(field('Pss_Anon'))}, files ${MiB(field('Pss_File'))}, shared ${MiB(field('Pss_Shmem'))})`]);
    } catch {
      // gone meanwhile
    }
  }
  return { total, each: each.sort((a, b) => b[0] - a[0]).map(([, text]) => text) };
}
