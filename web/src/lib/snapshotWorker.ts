// The snapshot worker: fetches a snapshot answer and compares its bytes
// with the snapshot the page last applied (by digest), so that the page's
// main thread neither reads an unchanged answer of tens of megabytes nor
// waits for it; a changed answer is parsed here and handed over in pieces,
// its movements in their compact form, whose number lists are moved rather
// than copied.
// Keeps nothing between requests; the page ends it once it has nothing
// left to read, which gives its memory back at once.
import { pieceBuffers, readSnapshotText, snapshotPieces, snapshotTextFrom } from './snapshotAnswer';
import type { SnapshotAsk, SnapshotReply } from './snapshotReader';

self.onmessage = (event: MessageEvent<SnapshotAsk>) => {
  const { id, source, known } = event.data;
  const reply = (message: SnapshotReply, transfer: Transferable[] = []) => self.postMessage(message, { transfer });
  snapshotTextFrom(source, known)
    .then((found) => {
      if (found.unchanged) return reply({ id, read: found });
      const reading = readSnapshotText(found);
      if (reading.unchanged) return reply({ id, read: reading });
      for (const piece of snapshotPieces(reading.data)) reply({ id, piece }, pieceBuffers(piece));
      reply({ id, read: { unchanged: false, digest: reading.digest } });
    })
    .catch((failure: unknown) =>
      reply({ id, failure: failure instanceof Error ? { name: failure.name, message: failure.message } : { text: String(failure) } }),
    );
};
