// The snapshot worker: fetches a snapshot answer (a held one's messages
// come from the page, which reads its socket) and compares its bytes
// with the snapshot the page last applied (by digest), so that the page's
// main thread neither reads an unchanged answer of tens of megabytes nor
// waits for it; a changed answer is parsed here, as far as it can be while
// its bytes still arrive (snapshotStream.ts), and handed over in pieces,
// its movements in their compact form, whose number lists are moved rather
// than copied, and with its first bytes, by which the next answer can be
// told to have changed before its last byte is in.
// Keeps nothing between requests but the movement columns it is told to
// make for the next answer while it waits.
import { heldAnswerResponse, type HeldAnswerEvents } from './heldAnswer';
import { dictionaryText } from './movementLedger';
import { pieceBuffers, type SnapshotPiece } from './snapshotAnswer';
import type { SnapshotAsk, SnapshotPrepare, SnapshotRelay, SnapshotReply } from './snapshotReader';
import { prepareMovementColumns, readSnapshotStream } from './snapshotStream';

// The reads whose held answer the page reads from its socket for them.
const relays = new Map<number, HeldAnswerEvents>();

self.onmessage = (event: MessageEvent<SnapshotAsk | SnapshotPrepare | SnapshotRelay>) => {
  if ('prepare' in event.data) return prepareMovementColumns(event.data.prepare);
  if ('relay' in event.data) {
    const told = event.data;
    const on = relays.get(told.relay);
    if (on === undefined) return;
    if ('bytes' in told) on.message(told.bytes);
    else if ('close' in told) {
      relays.delete(told.relay);
      on.close(told.close);
    } else on.open();
    return;
  }
  const { id, source, known, knownHead, movements, relayed } = event.data;
  const openHeld = relayed
    ? () =>
        heldAnswerResponse((on) => {
          relays.set(id, on);
          self.postMessage({ id, socket: 'open' } satisfies SnapshotReply);
          return () => {
            relays.delete(id);
            self.postMessage({ id, socket: 'close' } satisfies SnapshotReply);
          };
        })
    : undefined;
  const reply = (message: SnapshotReply, transfer: Transferable[] = []) => self.postMessage(message, { transfer });
  const post = (piece: SnapshotPiece) => {
    const dictionary = 'movements' in piece ? dictionaryText(piece.movements.dictionary) : null;
    if (!('movements' in piece) || dictionary === null) return reply({ id, piece }, pieceBuffers(piece));
    const bare = { ...piece, movements: { ...piece.movements, dictionary: [] } };
    reply({ id, piece: bare, dictionary }, [...pieceBuffers(piece), dictionary.ends.buffer]);
  };
  readSnapshotStream(source, known, knownHead ?? null, post, movements ?? 0, openHeld)
    .then(({ unchanged, digest, head }) => reply({ id, read: { unchanged, digest, head } }, [head.buffer]))
    .catch((failure: unknown) =>
      reply({ id, failure: failure instanceof Error ? { name: failure.name, message: failure.message } : { text: String(failure) } }),
    );
};
