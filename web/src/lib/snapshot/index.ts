// The workspace snapshot: its records (snapshot.ts), its movements in a
// compact form, and the reading of a snapshot answer of tens of megabytes
// every few seconds without holding up a keystroke. A movement's fields are
// declared once (movementFields.ts); the worker puts the movements into
// columns (movementColumns.ts) and the main thread reads rows out of them
// (movementLedger.ts).
//
// Routes. The page asks readSnapshotInWorker (snapshotReader.ts) or, for a
// small desktop answer that came inline, readDesktopSnapshot.
// - Browser: the snapshot worker (snapshotWorker.ts) sends the request
//   the request layer made to the relay, through a worker of its own that
//   passes the answer on as it arrives (relayFetcher.ts), and reads it as
//   it comes (snapshotStream.ts); the request layer judges how the relay
//   answered.
// - Desktop, a large answer the shell holds under a one-time socket
//   address with its digest: one equal to the snapshot shown is dropped
//   unread; otherwise the main thread opens the socket with the page's one
//   reader of held answers (lib/desktop, heldAnswer.ts, which reads any
//   other command's held answer whole) and moves each message to the
//   worker, which reads it as in the browser.
// - Desktop, a small answer: digest and JSON.parse on the main thread.
// - No worker (one that never answered, a test runner): the whole answer
//   is read and parsed on the main thread.
//
// Threads. The worker digests the bytes (snapshotAnswer.ts, AnswerDigest),
// compares the first ones with the answer shown, and once the answer has
// changed reads it into pieces: the movements straight into number columns
// and a text dictionary (movementListReader.ts, into movementColumns.ts),
// each later section cut into the bytes of a few thousand rows
// (memberCutter.ts), each piece sent as soon as it is read. The main thread
// parses each piece as a short task of its own and puts them together
// (snapshotAssembly.ts, the movements as a MovementLedger), taking again
// the rows of a piece whose bytes and place it already parsed in the
// answer shown.
//
// JSON's bytes are scanned in one place, jsonText.ts, for every reader:
// where an item, a member or a name ends (ValueEnd), and the tokens of the
// service's own form, by which the movements' reader reads a row of that
// form itself; it leaves any other to JSON.parse.
//
// The one invariant: the pieces of an answer, added in order, give what
// JSON.parse of its whole text gives (the movements as a MovementLedger of
// the same rows), and a failure is JSON.parse's. Whatever the readers do
// not take in their stride (an answer of another shape, escapes, a name
// given twice, a row of other members) goes the general way: a row by
// JSON.parse of its own text, an answer by JSON.parse of the whole.
//
// Starting over: a reading that sent members early and then had to read
// the whole answer sends START_OVER first; a held answer whose bytes were
// not kept fails with READ_WHOLE and is asked for again to be read whole;
// a worker that never answered leaves every read to the main thread; one
// that broke later fails what it was asked, and the next read starts
// another.
//
// Digests: one rule (snapshotAnswer.ts, AnswerDigest), the SHA-256 of the
// list of the SHA-256s of the bytes' 64 KiB blocks. The page works an
// answer's out as the bytes arrive (WebCrypto has no streaming hash); the
// shell tells a held answer's by the same rule and block size
// (src/shell/window/answer_digest.h; both sides test the same bytes), so
// a digest told and one worked out compare alike. Each piece of bytes has
// its digest by the same rule, by which the page takes again the rows of a
// piece it already parsed: a changed refresh then parses only what
// changed, and the rows kept are shared by the old and the new snapshot
// (without it, measured in the browser on the 200,000-movement workspace,
// a changed refresh took 1.6 to 2.3 times the main-thread time and the
// renderer held about a third more memory).
//
// This is the folder's one face; the worker's entry is loaded by URL.
export type {
  BalanceRow,
  DocumentRow,
  FulfillmentRow,
  ImportProductRow,
  ImportResult,
  InventorySnapshot,
  LocationRow,
  OperationsSnapshot,
  OrderKind,
  OrderRow,
  PartnerKind,
  PartnerRow,
  ProductRow,
} from './snapshot';
export { activeProducts, emptySnapshot } from './snapshot';
export type { MovementRow } from './movementFields';
export { MovementLedger } from './movementLedger';
export { mustBeReadWhole, READ_WHOLE, readDesktopSnapshot, type SnapshotReading } from './snapshotAnswer';
export { forgetParsedPieces, readSnapshotInWorker } from './snapshotReader';
