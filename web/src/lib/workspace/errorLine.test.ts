import { describe, expect, it } from 'vitest';
import { NO_ERROR, nextErrorLine, type ErrorLineEvent, type SaveRetry } from './errorLine';

const FULL = 'The file could not be saved: No space left on device';
const LOCKED = 'Database is locked';
const REFUSED = 'SKU already exists.';
const READ_ONLY = 'The file could not be saved: Permission denied';

// Two reports whose saves fail; Retry must offer the one that failed.
const products: SaveRetry = { file: 'quarno-products.csv', run: async () => {} };
const ledger: SaveRetry = { file: 'quarno-stock-ledger.csv', run: async () => {} };

const applied: ErrorLineEvent = { kind: 'load-applied' };
const loadFailed: ErrorLineEvent = { kind: 'load-failed', text: LOCKED };
const saveStarted: ErrorLineEvent = { kind: 'save-started' };
const saveFailed: ErrorLineEvent = { kind: 'save-failed', text: FULL, retry: products };
const ledgerFailed: ErrorLineEvent = { kind: 'save-failed', text: READ_ONLY, retry: ledger };
// The import dialog's template: kept, with no Retry beside it.
const templateFailed: ErrorLineEvent = { kind: 'save-failed', text: FULL };
const saveSucceeded: ErrorLineEvent = { kind: 'save-succeeded' };
const writeFailed: ErrorLineEvent = { kind: 'failed', text: REFUSED };
const cleared: ErrorLineEvent = { kind: 'cleared' };
const retried: ErrorLineEvent = { kind: 'retried' };

function shown(events: ErrorLineEvent[]): string {
  return events.reduce(nextErrorLine, NO_ERROR).text;
}

describe('what the error line shows after a run of events', () => {
  it.each<[string, ErrorLineEvent[], string]>([
    // The workspace's own failures go with the next applied load.
    ['a failed load until a load applies', [loadFailed], LOCKED],
    ['a failed load, then an applied one', [loadFailed, applied], ''],
    ['a refused write, then an applied load', [writeFailed, applied], ''],
    ['a failed load replaced by a later one', [writeFailed, loadFailed], LOCKED],
    ['Retry leaves a failed load until the load ends', [loadFailed, retried], LOCKED],
    // A failed save stays whatever refreshes arrive.
    ['a failed save, then a load applies', [saveStarted, saveFailed, applied], FULL],
    ['a failed save through timed loads and the focus load', [saveStarted, saveFailed, applied, applied, applied], FULL],
    ['a failed save, then a load fails', [saveStarted, saveFailed, loadFailed, applied], FULL],
    ['a failed save over a failed load, then a load applies', [loadFailed, saveStarted, saveFailed, applied], FULL],
    // ...until the person acts.
    ['a failed save, then another save starts', [saveStarted, saveFailed, applied, saveStarted], ''],
    ['a failed save, then another save is refused too', [saveStarted, saveFailed, saveStarted, saveFailed, applied], FULL],
    ['a failed save, then Retry', [saveStarted, saveFailed, retried], ''],
    ['a failed save, then a dialog opens', [saveStarted, saveFailed, cleared], ''],
    ['a failed save, then a refused write takes its place', [saveStarted, saveFailed, writeFailed], REFUSED],
    ['...which the next load clears as before', [saveStarted, saveFailed, writeFailed, applied], ''],
    ['a failed save, then Retry and a failed load', [saveStarted, saveFailed, retried, loadFailed], LOCKED],
    ['a failed save, then Retry, whose save fails again', [saveStarted, saveFailed, retried, saveStarted, saveFailed, applied], FULL],
    ['a failed save, then Retry, whose save succeeds', [saveStarted, saveFailed, retried, saveStarted, saveSucceeded, applied], ''],
    ['a failed template save, then a load applies', [saveStarted, templateFailed, applied], FULL],
    // Saves that overlap: the one that failed is what the line tells.
    ['a save that fails while a later one succeeds', [saveStarted, saveStarted, saveFailed, saveSucceeded, applied], FULL],
    // Starting or finishing a save says nothing of other failures.
    ['a save starts beside a failed load', [loadFailed, saveStarted], LOCKED],
    ['a save succeeds beside a refused write', [writeFailed, saveStarted, saveSucceeded], REFUSED],
  ])('%s', (_name, events, text) => {
    expect(shown(events)).toBe(text);
  });
});

// What the line's Retry runs: the save the line tells of, else a load.
const LOAD = 'a snapshot load';

describe('what Retry runs beside the text the line shows', () => {
  it.each<[string, ErrorLineEvent[], string, string]>([
    ['a failed load', [loadFailed], LOCKED, LOAD],
    ['a refused write', [writeFailed], REFUSED, LOAD],
    ['a failed report save', [saveStarted, saveFailed], FULL, products.file],
    ['...through loads that apply and fail', [saveStarted, saveFailed, applied, loadFailed, applied], FULL, products.file],
    ['a failed report save over a failed load', [loadFailed, saveStarted, saveFailed], FULL, products.file],
    ['a second report failing after the first', [saveStarted, saveFailed, saveStarted, ledgerFailed, applied], READ_ONLY, ledger.file],
    ['a failed save beside a later save that succeeds', [saveStarted, saveStarted, ledgerFailed, saveSucceeded, applied], READ_ONLY, ledger.file],
    ['Retry of a save that fails again', [saveStarted, saveFailed, retried, saveStarted, saveFailed], FULL, products.file],
    ['Retry, then a failed load while the save is open', [saveStarted, saveFailed, retried, loadFailed], LOCKED, LOAD],
    ['a failed save that a refused write replaced', [saveStarted, saveFailed, writeFailed], REFUSED, LOAD],
    ['a failed save that a new failed load cannot replace', [saveStarted, saveFailed, loadFailed], FULL, products.file],
    ['a failed template save, which offers nothing to save again', [saveStarted, templateFailed, applied], FULL, LOAD],
  ])('%s', (_name, events, text, retries) => {
    const line = events.reduce(nextErrorLine, NO_ERROR);
    expect([line.text, line.retry?.file ?? LOAD]).toEqual([text, retries]);
  });
});
