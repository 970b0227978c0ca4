// Draws a loaded preview document's parts a slice at a time, so that no task
// grows with the sheet the way parsing and laying out 1,505 label cards in
// one go did (it held the page for seconds). Each task parses one slice of
// PARTS_PER_SLICE parts (a card takes about 2 ms to parse and lay out, so
// twenty stay near the 50 ms at which the browser counts a task as long);
// then the page gets its turn (nextTask).
//
// Every layout of the container places again all the parts already in it
// (a wrapping flex sheet cannot add a card without placing the others),
// and the frame after it walks them all once more. Laid out after every
// slice, a sheet of 10,000 cards took close to a minute, growing with the
// square of its size. So a slice is parsed into a holder outside the
// document, where it costs no layout, and the parts held move into the
// container, laid out at once, when they are at least a slice and at least
// 1/BATCH_SHARE of the parts already there. Near 1,500 parts the layout of
// those already there costs about as much as a slice of new ones; from
// there the batches grow with the sheet, so that cost stays a fixed share
// of each batch and the whole drawing grows with the sheet's size (the
// container is laid out a number of times that grows with the logarithm of
// it). The parts go one after the other into the same element, so the
// document ends exactly as if it had been written whole. Single script
// thread.
import { nextTask, type Pause } from '@/lib/workspace';
import type { PreviewParts } from './previewStore';

export const PARTS_PER_SLICE = 20;
export const BATCH_SHARE = 75;

// Whether the drawing went to its end; it stops, answering false, at the
// first task after `cancelled` holds.
export async function drawParts(document: Document, parts: PreviewParts, cancelled: () => boolean, pause: Pause = nextTask): Promise<boolean> {
  const container = document.querySelector(parts.into);
  if (!container) throw new Error(`the document has no ${parts.into}`);
  // A copy of the container, so a slice is parsed as it would be inside it.
  const holder = container.cloneNode(false) as Element;
  let placed = 0;
  for (let start = 0; start < parts.count; start += PARTS_PER_SLICE) {
    if (start > 0) await pause();
    if (cancelled()) return false;
    const end = Math.min(start + PARTS_PER_SLICE, parts.count);
    let slice = '';
    for (let index = start; index < end; index += 1) slice += parts.part(index);
    holder.insertAdjacentHTML('beforeend', slice);
    if (end < parts.count && end - placed < Math.max(PARTS_PER_SLICE, placed / BATCH_SHARE)) continue;
    container.append(...holder.childNodes);
    container.getBoundingClientRect();
    placed = end;
  }
  return true;
}
