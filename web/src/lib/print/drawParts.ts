// Draws a loaded preview document's parts a slice at a time. Parsing 1,505
// label cards with their barcodes in one go, then laying them out, held the
// page for seconds. Here each task parses a slice of PARTS_PER_SLICE cards
// and lays it out at once (reading the container's box): left to the next
// frame, the layout of slices that arrived between two frames piled up
// into one long task again. Then the page gets its turn (nextTask), so no
// task grows with the sheet. The parts are written one after the other into
// the same element, so the document ends exactly as if it had been written
// whole. A card takes about 2 ms to parse and lay out, so twenty stay near
// the 50 ms at which the browser counts a task as long. Single script
// thread.
import { nextTask, type Pause } from '@/lib/workspace';
import type { PreviewParts } from './previewStore';

export const PARTS_PER_SLICE = 20;

// Whether the drawing went to its end; it stops, answering false, at the
// first slice after `cancelled` holds.
export async function drawParts(document: Document, parts: PreviewParts, cancelled: () => boolean, pause: Pause = nextTask): Promise<boolean> {
  const container = document.querySelector(parts.into);
  if (!container) throw new Error(`the document has no ${parts.into}`);
  for (let start = 0; start < parts.count; start += PARTS_PER_SLICE) {
    if (start > 0) await pause();
    if (cancelled()) return false;
    let slice = '';
    for (let index = start; index < Math.min(start + PARTS_PER_SLICE, parts.count); index += 1) slice += parts.part(index);
    container.insertAdjacentHTML('beforeend', slice);
    container.getBoundingClientRect();
  }
  return true;
}
