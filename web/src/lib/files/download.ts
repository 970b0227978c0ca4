// Offering a file that the page made (a backup, a CSV report, the import
// template) as a download, and learning how it ended. Inside the desktop
// program the shell saves it through its save dialog and tells the page
// whether it was saved, cancelled, or failed and why. A browser keeps the
// outcome to itself (its own download list shows a failure), so there a
// download counts as saved once it is handed over.
import { SaveFailure, failureText } from '../api';
import { isDesktopShell, watchDownload, type DownloadEnd } from '../desktop';

export type SaveOutcome = 'saved' | 'cancelled';

// Long enough for the web view to take the data from the address.
export const ADDRESS_LIFETIME_MS = 1_000;

// A failed save rejects with a SaveFailure whose text is the shell's,
// shown unchanged like the desktop bridge's own failures.
export async function saveFile(file: Blob, name: string): Promise<SaveOutcome> {
  try {
    const { outcome, message } = await handOver(file, name);
    if (outcome === 'saved' || outcome === 'cancelled') return outcome;
    throw new SaveFailure('refused', String(message), message);
  } catch (failure) {
    throw failure instanceof SaveFailure ? failure : new SaveFailure('transport', failureText(failure), failure);
  }
}

async function handOver(file: Blob, name: string): Promise<DownloadEnd> {
  const address = URL.createObjectURL(file);
  const handed: DownloadEnd = { outcome: 'saved', message: '' };
  // Watched before the link is followed, so that no outcome can pass unseen.
  const ended = isDesktopShell() ? watchDownload(address) : Promise.resolve(handed);
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  window.setTimeout(() => URL.revokeObjectURL(address), ADDRESS_LIFETIME_MS);
  return ended;
}
