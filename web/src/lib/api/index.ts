// The request layer: one typed function per command (api.ts), the checks of
// each answer, the one way to the request service with its session token,
// the page's failure types and how they read, the session rule and the
// size limits the page shares with its development relay. This is the
// folder's one face; the relay, plain JavaScript, reads the two .mjs files
// directly.
export * from './api';
export * from './answers';
export * from './request';
export * from './failure';
export * from './sessionRule.mjs';
export * from './limits.mjs';
