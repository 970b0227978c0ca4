// Printed documents: the escaping template they are written with, the store
// of the document the print preview shows, and the drawing of a long
// document's parts. The folder's one face.
export * from './html';
export * from './previewStore';
export * from './drawParts';
