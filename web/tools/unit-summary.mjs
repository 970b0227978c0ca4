// Prints the unit suites' outcome as one line from Vitest's JSON report.
import { readFileSync } from 'node:fs';

const reportPath = process.argv[2];
if (!reportPath) throw new Error('usage: node tools/unit-summary.mjs REPORT.json [TITLE]');
const report = JSON.parse(readFileSync(reportPath, 'utf8'));
const seconds = (Date.now() - report.startTime) / 1000;
const title = process.argv[3] ?? 'page unit tests';
process.stdout.write(`${title}: ${report.numPassedTests} passed, ${report.numFailedTests} failed (${seconds.toFixed(1)} s)\n`);
process.exitCode = report.numFailedTests === 0 && report.success ? 0 : 1;
