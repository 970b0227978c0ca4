import { describe, expect, it } from 'vitest';
import { NO_ERROR, nextErrorLine, type ErrorLineEvent } from './errorLine';

const FULL = 'The file could not be saved: No space left on device';
const LOCKED = 'Database is locked';
const REFUSED = 'SKU already exists.';

const applied: ErrorLineEvent = { kind: 'load-applied' };
const loadFailed: ErrorLineEvent = { kind: 'load-failed', text: LOCKED };
const saveStarted: ErrorLineEvent = { kind: 'save-started' };
const saveFailed: ErrorLineEvent = { kind: 'save-failed', text: FULL };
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
    // Saves that overlap: the one that failed is what the line tells.
    ['a save that fails while a later one succeeds', [saveStarted, saveStarted, saveFailed, saveSucceeded, applied], FULL],
    // Starting or finishing a save says nothing of other failures.
    ['a save starts beside a failed load', [loadFailed, saveStarted], LOCKED],
    ['a save succeeds beside a refused write', [writeFailed, saveStarted, saveSucceeded], REFUSED],
  ])('%s', (_name, events, text) => {
    expect(shown(events)).toBe(text);
  });
});
