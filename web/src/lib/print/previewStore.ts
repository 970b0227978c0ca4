// The document the print preview shows, if any. Label sheets and order
// documents put theirs here; the one preview host subscribes. Single script
// thread.

export interface PreviewDocument {
  // Grows with every opening, so a new document always gets a new frame.
  id: number;
  title: string;
  html: string;
}

type Listener = (document: PreviewDocument | null) => void;

let current: PreviewDocument | null = null;
let openings = 0;
const listeners = new Set<Listener>();

function publish(document: PreviewDocument | null) {
  current = document;
  listeners.forEach((listener) => listener(current));
}

export function openPrintPreview(title: string, html: string): void {
  openings += 1;
  publish({ id: openings, title, html });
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
