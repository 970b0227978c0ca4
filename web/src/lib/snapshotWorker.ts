// The snapshot worker: fetches a snapshot answer, compares its bytes with
// the snapshot the page last applied (by digest) and parses it only when it
// changed, so the page's main thread neither reads tens of megabytes into
// text nor parses an answer it already has. The parsed snapshot goes back
// by structured clone, which costs the receiving thread less than parsing
// the text there. Keeps nothing between requests.
import { readSnapshotSource } from './snapshotAnswer';
import type { SnapshotAsk, SnapshotReply } from './snapshotReader';

self.onmessage = (event: MessageEvent<SnapshotAsk>) => {
  const { id, source, known } = event.data;
  const reply = (message: SnapshotReply) => self.postMessage(message);
  readSnapshotSource(source, known).then(
    (reading) => reply({ id, reading }),
    (failure: unknown) =>
      reply({ id, failure: failure instanceof Error ? { name: failure.name, message: failure.message } : { text: String(failure) } }),
  );
};
