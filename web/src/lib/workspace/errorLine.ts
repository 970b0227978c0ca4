// What an error line shows, and what clears it. Most of its texts tell of
// the workspace's state and go with the next applied snapshot: a failed
// load, a refused write. A failed save of a file the page made (a CSV
// report, the import template) is different: the file is not on the disk
// and nothing on the page says so but this line, while a save dialog's
// closing hands the window its focus back and with it a reload. Such a
// failure therefore stays until the person acts: starts another save,
// presses Retry, opens the product or movement dialog, or does something
// whose failure takes the line's place.
//
// A kept failure also holds the save that failed, so that the line's Retry
// runs that save again rather than a reload, which would only take the
// message away and leave the person believing the file was written.
export interface ErrorLine {
  text: string;
  // A failed save, which refreshes leave standing.
  kept: boolean;
  // What Retry runs again while the line holds a failed save; null where
  // Retry reloads the snapshot.
  retry: SaveRetry | null;
}

// A save to run again: the name of the file it offers, which tells the
// person which report failed, and the save itself with the same content.
export interface SaveRetry {
  file: string;
  run: () => Promise<void>;
}

export type ErrorLineEvent =
  // A snapshot load applied its answer, or a refresh started afresh.
  | { kind: 'load-applied' }
  | { kind: 'load-failed'; text: string }
  // The failure of anything else the line reports (a write, a reading).
  | { kind: 'failed'; text: string }
  // The person started something that begins with an empty line.
  | { kind: 'cleared' }
  // The person pressed the line's Retry.
  | { kind: 'retried' }
  | { kind: 'save-started' }
  | { kind: 'save-failed'; text: string; retry?: SaveRetry }
  | { kind: 'save-succeeded' };

export const NO_ERROR: ErrorLine = { text: '', kept: false, retry: null };

export function nextErrorLine(line: ErrorLine, event: ErrorLineEvent): ErrorLine {
  switch (event.kind) {
    case 'load-applied':
      return line.kept ? line : NO_ERROR;
    case 'load-failed':
      return line.kept ? line : { text: event.text, kept: false, retry: null };
    case 'failed':
      return { text: event.text, kept: false, retry: null };
    case 'cleared':
      return NO_ERROR;
    case 'retried':
    case 'save-started':
      return line.kept ? NO_ERROR : line;
    case 'save-failed':
      return { text: event.text, kept: true, retry: event.retry ?? null };
    case 'save-succeeded':
      // Its confirmation is the toast; a failure of a save that ended
      // meanwhile stays.
      return line;
  }
}
