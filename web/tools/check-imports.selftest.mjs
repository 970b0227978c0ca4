// The folder check against a small source tree with planted imports: every
// form of a broken import is reported, and none of the allowed ones.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const here = dirname(new URL(import.meta.url).pathname);

// [file, text, reported]
/** @type {[string, string, boolean][]} */
const CASES = [
  ['features/ledger/a.ts', "import {\n  productSearch,\n} from '@/features/products/search';", true],
  ['features/ledger/b.ts', "import { Shell } from '../../app/Shell';", true],
  ['features/ledger/c.ts', "export { PAGE_INFO } from '@/app/pageInfo';", true],
  ['features/ledger/d.ts', "import '../overview/figures';", true],
  ['features/ledger/e.ts', "const later = () => import('@/features/tour/steps');", true],
  ['features/ledger/f.test.ts', "vi.mock('@/features/products/search');", true],
  ['features/ledger/g.ts', "import { rows } from '@/testing/fixtures';", true],
  ['lib/h.ts', "import { x } from '@/features/products/search';", true],
  ['components/i.tsx', "import { y } from '../app/routes';", true],
  ['hooks/j.ts', "import type { Z } from '@/features/settings/z';", true],
  ['features/ledger/k.ts', "import { own } from './own';\nimport { nested } from './documents/nested';", false],
  ['features/ledger/l.ts', "import { f } from '@/lib/format';\nimport { D } from '@/components/D';\nimport { useW } from '@/hooks/useW';\nimport { memo } from 'react';", false],
  ['features/ledger/m.test.ts', "import { rows } from '@/testing/fixtures';", false],
  ['features/ledger/n.ts', "// import { old } from '@/features/products/search';\nconst address = 'http://x.test//y'; /* from '@/app/x' */", false],
  ['app/o.tsx', "import { Page } from '@/features/ledger/Page';", false],
  ['hooks/p.ts', "import { q } from '@/lib/q';\nimport { C } from '../components/C';", false],
  // Forms read as the compiler reads them.
  ['features/ledger/q.ts', "import { 'visibleProducts' as visible } from '@/features/products/search';", true],
  ['features/ledger/r.ts', "const later = () => import(`@/features/products/search`);", true],
  ['features/ledger/s.ts', "export * as search from '@/features/products/search';", true],
  ['features/ledger/t.ts', "import search = require('@/features/products/search');", true],
  ['features/ledger/u.ts', "type Search = typeof import('@/features/products/search');", true],
  ['features/ledger/v.test.ts', "vi.mock(import('@/features/products/search'));", true],
  ['features/ledger/w.mjs', "/** @import { Search } from '@/features/products/search' */\nexport const w = 1;", true],
  ['features/ledger/x.mjs', "/** @type {import('@/features/products/search').Search} */\nexport const x = 1;", true],
  ['features/ledger/y.ts', '/// <reference path="../products/search.ts" />', true],
  ['lib/z.ts', "export const worker = () => new Worker(new URL('../features/products/worker.ts', import.meta.url));", true],
  ['lib/aa.ts', "export const pages = import.meta.glob('../features/*/Page.tsx');", true],
  ['features/ledger/ab.ts', "import { visibleProducts } from '@/lib/../features/products/search';", true],
  // Names only baseUrl or the server's root would resolve.
  ['features/ledger/ac.ts', "import { visibleProducts } from 'src/features/products/search';", true],
  ['features/ledger/ad.ts', "import { visibleProducts } from 'features/products/search';", true],
  ['features/ledger/ae.ts', "import { visibleProducts } from '/src/features/products/search';", true],
  // Files directly under src/: the entry, and one that passes a feature on.
  ['main.tsx', "import { App } from '@/app/App';\nimport '@/styles/index.css';", false],
  ['passOn.ts', "export * from '@/features/products/search';", false],
  ['features/ledger/af.ts', "import { visibleProducts } from '@/passOn';", true],
  ['features/ledger/ag.ts', "import '@/main';", true],
  ['lib/ah.ts', "export { visibleProducts } from '../passOn';", true],
  ['app/ai.tsx', "import { visibleProducts } from '@/passOn';", true],
  // Names that are not plain text: read only inside the importer's own folder.
  ['features/ledger/aj.ts', "export const page = (name: string) => import(`@/features/${name}/search`);", true],
  ['features/ledger/ak.ts', "export const part = (name: string) => import(`./documents/${name}/../../../products/search`);", true],
  ['features/ledger/al.ts', "export const load = (name: string) => import(name);", true],
  ['features/ledger/am.ts', "export const part = (name: string) => import(`./documents/${name}.ts`);\nexport const own = import.meta.glob('@/features/ledger/documents/*.ts');", false],
  ['features/ledger/an.test.ts', "vi.mock(import('./own'));\nconst actual = await vi.importActual('./own');", false],
  ['features/ledger/ao.ts', "import { readFileSync } from 'node:fs';\nimport Papa from 'papaparse';\nimport { createRoot } from 'react-dom/client';\nimport template from './template.txt?raw';\nexport const address = new URL('https://example.test/x', import.meta.url);", false],
  // A group under lib/ is imported through its face, index.ts, from outside it.
  ['lib/ap/index.ts', "export * from './inner';", false],
  ['lib/ap/inner.ts', 'export const inner = 1;', false],
  ['lib/aq/index.ts', "import { inner } from '../ap/index';\nexport const face = inner;", false],
  ['lib/aq/ar.ts', "import { inner } from '../ap/inner';", true],
  ['features/ledger/as.ts', "import { inner } from '@/lib/ap/inner';", true],
  ['hooks/at.ts', "import { inner } from '@/lib/ap';\nimport { face } from '../lib/aq/index.ts';", false],
  // Every top folder has a rank; a folder of none is refused, and so is
  // every import of one, which would otherwise carry lib/ to a feature.
  ['shared/au.ts', "export { visibleProducts } from '@/features/products/search';", true],
  ['shared/av.ts', 'export const plain = 1;', true],
  ['lib/aw.ts', "import { visibleProducts } from '@/shared/au';", true],
  ['features/ax.ts', "import { f } from '@/lib/format';", true],
  ['features/ledger/ay.ts', "import { y } from '@/extra/y';", true],
  // lib/ is the lowest rank of code; testing/ only for tests.
  ['lib/az.ts', "import { D } from '@/components/D';", true],
  ['lib/ba.ts', "import { useW } from '../hooks/useW';", true],
  ['lib/bb.ts', "import { rows } from '@/testing/fixtures';", true],
  ['lib/bc.test.ts', "import { rows } from '@/testing/fixtures';\nimport { f } from './format';", false],
  ['components/bd.tsx', "import { rows } from '@/testing/fixtures';", true],
  ['hooks/be.ts', "type Rows = typeof import('@/testing/fixtures');", true],
  ['testing/bf.ts', "import { visibleProducts } from '@/features/products/search';", true],
  ['testing/bg.ts', "import { f } from '@/lib/format';\nimport { D } from '@/components/D';\nimport '@/styles/index.css';", false],
  ['app/bh.test.tsx', "import { rows } from '@/testing/fixtures';\nimport { Page } from '@/features/ledger/Page';", false],
  ['features/ledger/bi.ts', "import { App } from '@/app/App';", true],
  ['lib/bj.ts', "import '@/styles/index.css';", false],
];

const root = mkdtempSync(join(tmpdir(), 'check-imports-'));
let failed = 0;
try {
  for (const [file, text] of CASES) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), `${text}\n`);
  }
  const run = spawnSync(process.execPath, [join(here, 'check-imports.mjs'), root], { encoding: 'utf8' });
  const reported = new Set(run.stdout.split('\n').map((line) => line.split(':')[0]));
  for (const [file, , expected] of CASES) {
    if (reported.has(file) !== expected) {
      failed += 1;
      process.stdout.write(`check-imports self-test: ${file} ${expected ? 'was not reported' : 'was reported'}\n`);
    }
  }
  if (run.status !== 1) {
    failed += 1;
    process.stdout.write(`check-imports self-test: exit status ${run.status}, expected 1\n`);
  }
} finally {
  rmSync(root, { recursive: true, force: true });
}
process.exitCode = failed === 0 ? 0 : 1;
