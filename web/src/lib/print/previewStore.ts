// The document the print preview shows, if any. Label sheets and order
// documents put theirs here; the one preview host subscribes. Single script
// thread.

// The repeated parts of a document too long to draw in one task, left out
// of its text: `part(i)`, for each i below `count`, goes in order at the end
// of the element that `into` selects once the document has loaded.
export interface PreviewParts {
  into: string;
  count: number;
  part: (index: number) => string;
}

export interface PreviewDocument {
  // Grows with every opening, so a new document always gets a new frame.
  id: number;
  title: string;
  html: string;
  parts?: PreviewParts;
}

type Listener = (document: PreviewDocument | null) => void;

let current: PreviewDocument | null = null;
let openings = 0;
const listeners = new Set<Listener>();

function publish(document: PreviewDocument | null) {
  current = document;
  listeners.forEach((listener) => listener(current));
}

export function openPrintPreview(title: string, html: string, parts?: PreviewParts): void {
  openings += 1;
  publish({ id: openings, title, html, parts });
}

export function closePrintPreview(): void {
  publish(null);
}

export function currentPreview(): PreviewDocument | null {
  return current;
}

export function subscribePreview(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
