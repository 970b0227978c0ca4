// Printed documents: the escaping template they are written with, and the
// store of the document the print preview shows. The folder's one face.
export * from './html';
export * from './previewStore';
