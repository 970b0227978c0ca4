// The page's folder rule: shared code flows one way, lib/, components/,
// hooks/ → features/ → app/. A file under features/<name>/ imports only
// lib/, components/, hooks/ and its own feature (a test may also use the
// fixtures in testing/); lib/, components/, hooks/ and testing/ import no
// feature and not app/. Reads every import form of every script under src/
// (static, re-export, side-effect, dynamic, vi.mock), by the `@/` alias or a
// relative path. Prints each broken import and exits 1; with --graph, also
// prints which folders each folder imports.
//
//   node tools/check-imports.mjs [--graph] [source folder]
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

const here = dirname(new URL(import.meta.url).pathname);
const args = process.argv.slice(2);
const showGraph = args.includes('--graph');
const root = resolve(args.find((arg) => !arg.startsWith('--')) ?? join(here, '../src'));

const SHARED = new Set(['lib', 'components', 'hooks']);
const SCRIPT = /\.(ts|tsx|mts|js|jsx|mjs)$/;
const SPECIFIERS = [
  /(?:^|[\n;}])\s*(?:import|export)\b[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g,
  /(?:^|[\n;}])\s*import\s*['"]([^'"]+)['"]/g,
  /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  /\bvi\.mock\(\s*['"]([^'"]+)['"]/g,
];

/**
 * @param {string} folder
 * @returns {string[]}
 */
function scripts(folder) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && SCRIPT.test(entry.name))
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

// Comments may quote an import; strings and template texts are left alone,
// so a "//" inside an address is not taken for a comment.
/**
 * @param {string} text
 */
function withoutComments(text) {
  return text.replace(/("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`)|\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, (_all, /** @type {string | undefined} */ quoted) => quoted ?? ' ');
}

/**
 * @param {string} text
 * @returns {string[]}
 */
function importsOf(text) {
  const code = withoutComments(text);
  return SPECIFIERS.flatMap((pattern) => [...code.matchAll(pattern)].flatMap((match) => (match[1] === undefined ? [] : [match[1]])));
}

// The folder a path under src/ belongs to: "features/<name>" for a feature,
// else its first segment ("" for a file at the top).
/**
 * @param {string} path
 */
function folderOf(path) {
  const parts = path.split('/');
  const [first = '', second = ''] = parts;
  if (parts.length === 1) return '';
  return first === 'features' && parts.length > 2 ? `features/${second}` : first;
}

// The path under src/ that `specifier` in the file at `from` (under src/)
// names, or null for a package.
/**
 * @param {string} from
 * @param {string} specifier
 * @returns {string | null}
 */
function targetOf(from, specifier) {
  if (specifier.startsWith('@/')) return specifier.slice(2);
  if (!specifier.startsWith('.')) return null;
  const absolute = resolve(root, dirname(from), specifier);
  return relative(root, absolute).split(sep).join('/');
}

// Why the import from folder `source` (file `file`) of folder `target` is
// not allowed, or null.
/**
 * @param {string} source
 * @param {string} target
 * @param {string} file
 * @returns {string | null}
 */
function brokenRule(source, target, file) {
  if (source === target || target === '' || target === 'styles') return null;
  if (source.startsWith('features/')) {
    if (SHARED.has(target)) return null;
    if (target === 'testing' && /\.test\.[a-z]+$/.test(file)) return null;
    return 'a feature imports only lib/, components/, hooks/ and its own files';
  }
  if (SHARED.has(source) || source === 'testing') {
    if (target === 'app' || target.startsWith('features')) return `${source}/ imports no feature and not app/`;
  }
  return null;
}

function check() {
  /**
 * @type {string[]}
 */
  const problems = [];
  /**
 * @type {Map<string, Set<string>>}
 */
  const graph = new Map();
  for (const path of scripts(root)) {
    const file = relative(root, path).split(sep).join('/');
    const source = folderOf(file);
    for (const specifier of importsOf(readFileSync(path, 'utf8'))) {
      const target = targetOf(file, specifier);
      if (target === null) continue;
      const folder = target.startsWith('..') ? target : folderOf(target);
      if (folder !== source) {
        const targets = graph.get(source) ?? new Set();
        targets.add(folder);
        graph.set(source, targets);
      }
      const rule = target.startsWith('..') ? 'an import reaches outside src/' : brokenRule(source, folder, file);
      if (rule !== null) problems.push(`${file}: imports '${specifier}' (${rule})`);
    }
  }
  return { problems, graph };
}

const { problems, graph } = check();
if (showGraph) {
  for (const source of [...graph.keys()].sort()) {
    process.stdout.write(`${source || '(top)'} → ${[...(graph.get(source) ?? [])].sort().join(', ')}\n`);
  }
}
for (const problem of problems) process.stdout.write(`${problem}\n`);
if (problems.length > 0) {
  process.stdout.write(`The page's folders import against their order (${problems.length} imports above).\n`);
  process.exitCode = 1;
}
