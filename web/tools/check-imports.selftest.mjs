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
