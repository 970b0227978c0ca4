// Label sheets on paper, checked by a scanner: builds product and shelf
// label sheets with the page's own code, prints them to PDF with Debian's
// chromium, rasterises them at 300 dpi (pdftoppm) and decodes every barcode
// with zbarimg. Run by hand after `npm ci` in web/:
//   node bench/label-scan.mjs
// Needs the Debian packages poppler-utils and zbar-tools.
import { execFileSync } from 'node:child_process';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const root = new URL('..', import.meta.url).pathname;
const web = join(root, 'web');
const require = createRequire(join(web, 'package.json'));
const { build } = require('esbuild');
const { chromium } = require('playwright-core');

const bundled = await build({
  entryPoints: [join(web, 'src/features/products/labels/labels.ts')],
  bundle: true,
  write: false,
  format: 'esm',
  alias: { '@': join(web, 'src') },
});
const [sheets] = bundled.outputFiles;
if (sheets === undefined) throw new Error('esbuild gave no bundle of the label sheets');
const { labelSheetHtml } = await import(`data:text/javascript;base64,${Buffer.from(sheets.text).toString('base64')}`);

const long = Array.from({ length: 80 }, (_, index) => String.fromCharCode(33 + ((index * 7) % 94))).join('');
const codes = ['ABC', `<&"' ~`, long, 'SKU-101', 'A'.repeat(40), 'Mixed case 123 ~!@#$%^&*()_+'];
const products = codes.map((barcode, index) => ({
  id: index + 1, name: `Product ${index + 1}`, sku: `S-${index + 1}`, category: '', barcode, unit: 'pcs',
  minimum: 0, quantity: 0, cost_price: 0, selling_price: 9.5, archived: false,
}));

const folder = await mkdtemp(join(tmpdir(), 'orvex-labels-'));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
let failures = 0;
try {
  for (const shelf of [false, true]) {
    const name = shelf ? 'shelf' : 'product';
    const page = await browser.newPage();
    await page.setContent(labelSheetHtml(products, 'Harbour & Sons', shelf));
    const pdf = join(folder, `${name}.pdf`);
    await page.pdf({ path: pdf, format: 'A4' });
    await page.close();
    execFileSync('pdftoppm', ['-r', '300', '-png', pdf, join(folder, name)]);
    const images = (await readdir(folder)).filter((file) => file.startsWith(name) && file.endsWith('.png'));
    /** @type {string[]} */
    const decoded = [];
    for (const image of images) {
      let out = '';
      try {
        out = execFileSync('zbarimg', ['--quiet', '--raw', '-Sdisable', '-Scode128.enable', join(folder, image)], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      } catch (failure) {
        out = /** @type {{ stdout?: string }} */ (failure).stdout ?? '';
      }
      decoded.push(...out.split('\n').filter((line) => line !== ''));
    }
    for (const code of codes) {
      const found = decoded.includes(code);
      if (!found) failures += 1;
      process.stdout.write(`${name} labels: ${found ? 'decoded' : 'NOT decoded'} ${JSON.stringify(code)} (${code.length} characters)\n`);
    }
    const unexpected = decoded.filter((text) => !codes.includes(text));
    if (unexpected.length > 0) {
      failures += unexpected.length;
      process.stdout.write(`${name} labels: unexpected readings ${JSON.stringify(unexpected)}\n`);
    }
  }
} finally {
  await browser.close();
  if (process.env.KEEP_LABEL_FILES === '1') process.stdout.write(`files kept in ${folder}\n`);
  else await rm(folder, { recursive: true, force: true });
}
process.stdout.write(`label scan: ${codes.length * 2 - Math.min(failures, codes.length * 2)} passed, ${failures} failed\n`);
process.exit(failures === 0 ? 0 : 1);
