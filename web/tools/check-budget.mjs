// Checks the built page against its size budget: the scripts (the page's
// own, its snapshot worker's and that worker's relay fetcher's), the style
// sheet and the pictures, as served and (for the scripts) compressed.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const dist = process.argv[2] ?? 'dist';
const KB = 1024;
const files = (/** @type {string} */ folder) => readdirSync(join(dist, folder)).filter((name) => !name.startsWith('.')).map((name) => join(dist, folder, name));
const assets = files('assets');
const scripts = assets.filter((file) => file.endsWith('.js'));
const workers = scripts.filter((file) => /[/\\](snapshotWorker|relayFetcher)-[^/\\]*\.js$/.test(file));
const sheets = assets.filter((file) => file.endsWith('.css'));
const pictures = files('resources');
const size = (/** @type {string[]} */ list) => list.reduce((sum, file) => sum + statSync(file).size, 0);
const scriptGzip = scripts.reduce((sum, file) => sum + gzipSync(readFileSync(file)).length, 0);

const checks = [
  ['one page script', scripts.length - workers.length === 1],
  ['two worker scripts', workers.length === 2],
  ['one style sheet', sheets.length === 1],
  [`scripts ${(size(scripts) / KB).toFixed(0)} KB <= 450 KB`, size(scripts) <= 450 * KB],
  [`scripts compressed ${(scriptGzip / KB).toFixed(0)} KB <= 140 KB`, scriptGzip <= 140 * KB],
  [`style sheet ${(size(sheets) / KB).toFixed(0)} KB <= 80 KB`, size(sheets) <= 80 * KB],
  [`pictures ${(size(pictures) / KB).toFixed(0)} KB <= 300 KB`, size(pictures) <= 300 * KB],
];
const failed = checks.filter(([, ok]) => !ok);
process.stdout.write(`page budget: ${checks.map(([text, ok]) => (ok ? text : `OVER: ${text}`)).join('; ')}\n`);
process.exitCode = failed.length === 0 ? 0 : 1;
