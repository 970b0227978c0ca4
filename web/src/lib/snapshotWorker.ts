// The snapshot worker: fetches a snapshot answer and compares its bytes
// with the snapshot the page last applied (by digest), so that the page's
// main thread neither reads an unchanged answer of tens of megabytes nor
// waits for it; only a changed answer's text is handed over, to be parsed
// there. Keeps nothing between requests.
import { snapshotTextFrom } from './snapshotAnswer';
import type { SnapshotAsk, SnapshotReply } from './snapshotReader';

self.onmessage = (event: MessageEvent<SnapshotAsk>) => {
  const { id, source, known } = event.data;
  const reply = (message: SnapshotReply) => self.postMessage(message);
  snapshotTextFrom(source, known).then(
    (found) => reply({ id, found }),
    (failure: unknown) =>
      reply({ id, failure: failure instanceof Error ? { name: failure.name, message: failure.message } : { text: String(failure) } }),
  );
};
