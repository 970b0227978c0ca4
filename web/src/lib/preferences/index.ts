// Page preferences kept in the web view's local storage (theme, language,
// per-account inventory and refresh choices). The folder's one face.
export * from './preferences';
