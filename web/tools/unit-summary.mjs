// Prints the unit suites' outcome as one line from Vitest's JSON report.
import { readFileSync } from 'node:fs';

const report = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const seconds = (Date.now() - report.startTime) / 1000;
process.stdout.write(`page unit tests: ${report.numPassedTests} passed, ${report.numFailedTests} failed (${seconds.toFixed(1)} s)\n`);
process.exitCode = report.numFailedTests === 0 && report.success ? 0 : 1;
