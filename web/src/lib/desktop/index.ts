// The desktop program as the page sees it: the one adapter to the shell's
// injected script interface, the one reader of the large answers it holds
// on its loopback socket, and the release this page belongs to. The
// folder's one face.
export * from './shell';
export { ANSWER_GONE, dropHeldAnswer, fetchHeldAnswer, heldAnswerResponse, openHeldAnswer, toldBody, type HeldAnswerEvents } from './heldAnswer';
export * from './version';
