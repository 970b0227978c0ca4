// The page's folder rule: shared code flows one way, lib/ → components/,
// hooks/ → features/ → app/. Every top folder under src/ has a rank (RANKS
// below), and a file imports its own folder and the folders ranked below
// its own, nothing else: a folder that has no rank is refused, as is every
// import of it. components/ and hooks/ share a rank and use each other; a
// feature (features/<name>/) imports no other feature. testing/ holds the
// tests' fixtures: only tests (*.test.*) import it, from any folder.
// styles/ holds style sheets, which every folder may import. main.tsx, the
// entry, is the one file directly under src/, and no folder imports a file
// there. Each folder under lib/ is one group whose index.ts is its face: a
// file outside the group imports the face, never a file behind it.
//
// Module names are read by the TypeScript parser from every script under
// src/, in every form the compiler, Vite or Vitest resolves: import and
// export declarations (type-only ones too), `import x = require()`,
// require(), dynamic import() and import types, JSDoc @import and
// import types in scripts, `/// <reference path>`, vi.mock() and its
// kin, import.meta.glob() and `new URL(…, import.meta.url)`. A name is
// `@/…`, a relative path or a package of package.json; anything else (a
// path only baseUrl or the server's root would resolve) is refused. A name
// that is not plain text (a template with substitutions, a glob) is
// allowed only when its fixed part keeps it inside the importer's own
// folder; a name that cannot be read at all is refused. Prints each broken
// import and exits 1; with --graph, also prints which folders each folder
// imports.
//
//   node tools/check-imports.mjs [--graph] [source folder]
import { readdirSync, readFileSync } from 'node:fs';
import { builtinModules, createRequire } from 'node:module';
import { dirname, join, posix, relative, resolve, sep } from 'node:path';

// Loaded as the CommonJS module it is: imported as ES, Node would first scan
// all of it for named exports, which takes longer than the whole check.
const ts = /** @type {typeof import('typescript')} */ (createRequire(import.meta.url)('typescript'));

const here = dirname(new URL(import.meta.url).pathname);
const args = process.argv.slice(2);
const showGraph = args.includes('--graph');
const root = resolve(args.find((arg) => !arg.startsWith('--')) ?? join(here, '../src'));

// Lowest first: a folder imports those ranked below its own. "features/*"
// stands for each feature; "" is src/ itself, the entry's place.
const RANKS = new Map([
  ['styles', 0],
  ['lib', 1],
  ['components', 2],
  ['hooks', 2],
  ['testing', 3],
  ['features/*', 4],
  ['app', 5],
  ['', 6],
]);
const SCRIPT = /\.(ts|tsx|mts|cts|js|jsx|mjs|cjs)$/;
const VITEST_MODULE_CALLS = new Set(['mock', 'doMock', 'unmock', 'doUnmock', 'importActual', 'importMock']);
const GLOB = /[*?[\]{}!]/;

/** @type {{ dependencies?: Record<string, string>, devDependencies?: Record<string, string> }} */
const manifest = JSON.parse(readFileSync(join(here, '../package.json'), 'utf8'));
const PACKAGES = new Set([...Object.keys(manifest.dependencies ?? {}), ...Object.keys(manifest.devDependencies ?? {}), ...builtinModules]);

/**
 * A module name as written: its fixed texts, one for a plain name, several
 * around substitutions or glob characters, none when it cannot be read.
 * @typedef {{ spelled: string, pieces: string[] }} ModuleName
 */

/**
 * @param {string} folder
 * @returns {string[]}
 */
function scripts(folder) {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && SCRIPT.test(entry.name))
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

/**
 * @param {string} path
 */
function scriptKind(path) {
  if (/\.tsx$/.test(path)) return ts.ScriptKind.TSX;
  if (/\.jsx$/.test(path)) return ts.ScriptKind.JSX;
  if (/\.[mc]?js$/.test(path)) return ts.ScriptKind.JS;
  return ts.ScriptKind.TS;
}

/**
 * @param {import('typescript').Node} node
 * @param {import('typescript').SourceFile} file
 * @returns {ModuleName}
 */
function nameOf(node, file) {
  if (ts.isStringLiteralLike(node)) return { spelled: node.text, pieces: [node.text] };
  if (ts.isTemplateExpression(node)) {
    return { spelled: node.getText(file), pieces: [node.head.text, ...node.templateSpans.map((span) => span.literal.text)] };
  }
  return { spelled: node.getText(file), pieces: [] };
}

/**
 * @param {import('typescript').Node} node
 */
function isImportMeta(node) {
  return ts.isMetaProperty(node) && node.keywordToken === ts.SyntaxKind.ImportKeyword && node.name.text === 'meta';
}

/**
 * @param {import('typescript').CallExpression} call
 */
function isDynamicImport(call) {
  return call.expression.kind === ts.SyntaxKind.ImportKeyword;
}

// The call's module name argument for import(), require(), vi.mock() and
// its kin; import.meta.glob() is read apart, as globs.
/**
 * @param {import('typescript').CallExpression} call
 */
function calledWithModule(call) {
  const callee = call.expression;
  if (isDynamicImport(call)) return true;
  if (ts.isIdentifier(callee)) return callee.text === 'require';
  return (
    ts.isPropertyAccessExpression(callee) &&
    ts.isIdentifier(callee.expression) &&
    callee.expression.text === 'vi' &&
    VITEST_MODULE_CALLS.has(callee.name.text)
  );
}

/**
 * @param {import('typescript').CallExpression} call
 */
function isGlobImport(call) {
  const callee = call.expression;
  return ts.isPropertyAccessExpression(callee) && isImportMeta(callee.expression) && /^glob/.test(callee.name.text);
}

/**
 * @param {import('typescript').NewExpression} expression
 */
function isModuleUrl(expression) {
  const base = expression.arguments?.[1];
  return (
    ts.isIdentifier(expression.expression) &&
    expression.expression.text === 'URL' &&
    base !== undefined &&
    ts.isPropertyAccessExpression(base) &&
    isImportMeta(base.expression) &&
    base.name.text === 'url'
  );
}

/**
 * @param {string} path
 * @param {string} text
 * @returns {ModuleName[]}
 */
function moduleNamesOf(path, text) {
  const kind = scriptKind(path);
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, kind);
  const script = kind === ts.ScriptKind.JS || kind === ts.ScriptKind.JSX;
  /** @type {ModuleName[]} */
  const names = file.referencedFiles.map(({ fileName }) => {
    const spelled = /^\.{0,2}\//.test(fileName) ? fileName : `./${fileName}`;
    return { spelled, pieces: [spelled] };
  });
  /** @param {import('typescript').Node} node */
  const add = (node) => names.push(nameOf(node, file));
  /** @param {import('typescript').Expression} node */
  const addGlobs = (node) => {
    const patterns = ts.isArrayLiteralExpression(node) ? [...node.elements] : [node];
    for (const pattern of patterns) {
      const name = nameOf(pattern, file);
      const [plain = ''] = name.pieces;
      names.push(name.pieces.length === 1 ? { spelled: plain, pieces: plain.replace(/^!/, '').split(GLOB) } : name);
    }
  };
  /** @param {import('typescript').Node} node */
  const visit = (node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) add(node.moduleSpecifier);
    else if (ts.isImportEqualsDeclaration(node) && ts.isExternalModuleReference(node.moduleReference)) add(node.moduleReference.expression);
    else if (ts.isImportTypeNode(node)) add(ts.isLiteralTypeNode(node.argument) ? node.argument.literal : node.argument);
    else if (ts.isJSDocImportTag(node)) add(node.moduleSpecifier);
    else if (ts.isCallExpression(node) && node.arguments[0] !== undefined) {
      const [argument] = node.arguments;
      // vi.mock(import('…')) names its module by the import inside.
      const importInside = ts.isCallExpression(argument) && isDynamicImport(argument);
      if (calledWithModule(node) && !importInside) add(argument);
      else if (isGlobImport(node)) addGlobs(argument);
    } else if (ts.isNewExpression(node) && isModuleUrl(node)) {
      const [argument] = node.arguments ?? [];
      const name = argument === undefined ? undefined : nameOf(argument, file);
      // Only a relative URL is a file Vite bundles; the rest are addresses.
      if (name !== undefined && name.pieces[0]?.startsWith('.')) names.push(name);
    }
    // A script's JSDoc is typed code too.
    if (script && 'jsDoc' in node && Array.isArray(node.jsDoc)) {
      for (const doc of /** @type {import('typescript').JSDoc[]} */ (node.jsDoc)) visit(doc);
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return names;
}

// The folder a path under src/ belongs to: "features/<name>" for a feature,
// else its first segment ("" for src/ itself and a file directly in it).
/**
 * @param {string} path
 */
function folderOf(path) {
  const parts = path.split('/');
  const [first = '', second = ''] = parts;
  if (parts.length === 1) return '';
  return first === 'features' && parts.length > 2 ? `features/${second}` : first;
}

/**
 * What a plain module name names: a path under src/ (starting with ".."
 * when it leaves src/, "" for src/ itself), a package, or a refusal.
 * @typedef {{ path: string } | { package: string } | { refused: string }} Target
 */

/**
 * @param {string} from the importing file, under src/
 * @param {string} text
 * @returns {Target}
 */
function targetOf(from, text) {
  // Vite's suffixes (?raw, ?worker, ?url) do not change the file.
  const name = text.replace(/\?.*$/s, '');
  /** @param {string} path */
  const under = (path) => ({ path: path === '.' ? '' : path });
  if (name.startsWith('@/')) return under(posix.normalize(name.slice(2) || '.'));
  if (name === '.' || name === '..' || name.startsWith('./') || name.startsWith('../')) {
    return under(posix.normalize(posix.join(posix.dirname(from), name)));
  }
  if (name.startsWith('/')) return { refused: 'an absolute path: name a page file by `@/` or a relative path' };
  const parts = name.replace(/^node:/, '').split('/');
  const packageName = name.startsWith('@') ? parts.slice(0, 2).join('/') : (parts[0] ?? '');
  if (PACKAGES.has(packageName)) return { package: packageName };
  return { refused: 'no package of package.json: name a page file by `@/` or a relative path, never through baseUrl' };
}

// The rank of a folder (as folderOf names it), or undefined for a folder of
// no rank.
/**
 * @param {string} folder
 */
function rankOf(folder) {
  return RANKS.get(/^features\/[^/]+$/.test(folder) ? 'features/*' : folder);
}

// The folders that a folder of this rank may import, for a refusal's text.
/**
 * @param {number} rank
 */
function foldersBelow(rank) {
  const below = [...RANKS].filter(([folder, other]) => other < rank && folder !== 'testing').map(([folder]) => `${folder}/`);
  return below.length === 0 ? 'no other folder' : below.join(', ');
}

// The group under lib/ that a path under src/ lies in, or null.
/**
 * @param {string} path
 */
function libGroupOf(path) {
  const [first, group, ...rest] = path.split('/');
  return first === 'lib' && group !== undefined && rest.length > 0 ? group : null;
}

// Why the import from folder `source` (file `file`) of the path `target`
// under src/ is not allowed, or null.
/**
 * @param {string} source
 * @param {string} target
 * @param {string} file
 * @returns {string | null}
 */
function brokenRule(source, target, file) {
  const folder = folderOf(target);
  if (target.startsWith('..')) return 'an import reaches outside src/';
  if (folder === '') return source === '' ? null : 'no folder imports a file directly under src/: main.tsx, the entry, is the only one there';
  const group = libGroupOf(target);
  if (group !== null && libGroupOf(file) !== group && !/^lib\/[^/]+\/index(\.[a-z]+)?$/.test(target)) {
    return `from outside lib/${group}/, import its face, '@/lib/${group}'`;
  }
  const rank = rankOf(folder);
  if (rank === undefined) return `${folder}/ has no rank in the page's order (tools/check-imports.mjs)`;
  if (source === folder) return null;
  const sourceRank = rankOf(source);
  if (sourceRank === undefined) return `${source}/ has no rank in the page's order (tools/check-imports.mjs)`;
  if (folder === 'testing') return /\.test\.[a-z]+$/.test(file) ? null : 'only tests import testing/';
  if (source.startsWith('features/') && folder.startsWith('features/')) return 'a feature imports no other feature';
  if (rank < sourceRank || (rank === sourceRank && !folder.startsWith('features/'))) return null;
  return `${source}/ imports only ${foldersBelow(sourceRank)} and its own files`;
}

// Why a name with substitutions or glob characters is not allowed, or null:
// its fixed folder must lie inside the importer's own folder, and nothing
// after a substitution may climb out of it.
/**
 * @param {string} source
 * @param {string} file
 * @param {string[]} pieces
 * @returns {string | null}
 */
function brokenPattern(source, file, pieces) {
  const refusal = `a name with substitutions or a glob is read by its fixed text alone, which must keep it inside ${source === '' ? 'a folder' : `${source}/`}`;
  const [head = '', ...rest] = pieces;
  const fixed = head.slice(0, head.lastIndexOf('/') + 1);
  if (source === '' || !/^(\.\.?|@)\//.test(fixed)) return refusal;
  if (rest.some((piece) => piece.split('/').includes('..'))) return refusal;
  const target = targetOf(file, `${fixed}_`);
  if (!('path' in target)) return refusal;
  const folder = posix.dirname(target.path);
  return folder === source || folder.startsWith(`${source}/`) ? null : refusal;
}

function check() {
  /** @type {string[]} */
  const problems = [];
  /** @type {Map<string, Set<string>>} */
  const graph = new Map();
  for (const path of scripts(root)) {
    const file = relative(root, path).split(sep).join('/');
    const source = folderOf(file);
    if (rankOf(source) === undefined) problems.push(`${file}: lies in ${source}/, which has no rank in the page's order (tools/check-imports.mjs)`);
    for (const { spelled, pieces } of moduleNamesOf(path, readFileSync(path, 'utf8'))) {
      /** @param {string} rule */
      const refuse = (rule) => problems.push(`${file}: imports '${spelled}' (${rule})`);
      const [plain] = pieces;
      if (plain === undefined) {
        refuse('a module name the check cannot read: write it as a plain string');
        continue;
      }
      if (pieces.length > 1) {
        const rule = brokenPattern(source, file, pieces);
        if (rule !== null) refuse(rule);
        continue;
      }
      const target = targetOf(file, plain);
      if ('refused' in target) refuse(target.refused);
      if (!('path' in target)) continue;
      const folder = target.path.startsWith('..') ? target.path : folderOf(target.path);
      if (folder !== source) {
        const targets = graph.get(source) ?? new Set();
        targets.add(folder);
        graph.set(source, targets);
      }
      const rule = brokenRule(source, target.path, file);
      if (rule !== null) refuse(rule);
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
