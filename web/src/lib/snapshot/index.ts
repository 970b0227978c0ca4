// The workspace snapshot and its transport: the snapshot's records and the
// records the pages send back, the compact movement ledger, and the reading
// of a snapshot answer (whole, in pieces, or while it still arrives, in the
// snapshot worker) over the relay's envelope. This is the folder's one
// face; the worker's entry (snapshotWorker.ts) is loaded by URL, not
// imported.
export * from './snapshot';
export * from './movementLedger';
export * from './relayAnswer';
export * from './snapshotAnswer';
export * from './snapshotReader';
export * from './snapshotStream';
export { dropHeldAnswer } from './heldAnswer';
