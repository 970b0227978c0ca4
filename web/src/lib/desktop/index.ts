// The desktop program as the page sees it: the one adapter to the shell's
// injected script interface, and the release this page belongs to. The
// folder's one face.
export * from './shell';
export * from './version';
