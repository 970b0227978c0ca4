// The snapshot worker: fetches a snapshot answer with the request the
// request layer made, through the relay fetcher (a held one's messages
// come from the page, which reads its socket), and compares its bytes
// with the snapshot the page last applied (by digest), so that the page's
// main thread neither reads an unchanged answer of tens of megabytes nor
// waits for it; a changed answer is parsed here, as far as it can be while
// its bytes still arrive (snapshotStream.ts), and handed over in pieces,
// its movements in their compact form, whose number lists are moved rather
// than copied, its other sections as the bytes of a few thousand rows
// each, with their digests (by which the page takes again the rows of a
// piece it already parsed in the answer it shows), and with its first
// bytes, by which the next answer can be told to have changed before its
// last byte is in.
// Keeps nothing between requests but the relay fetcher and the movement
// columns it is told to make for the next answer while it waits.
import { heldAnswerResponse, type HeldAnswerEvents } from '../desktop';
import type { RelayFetch, RelayFetched } from './relayFetcher';
import { answerDigest, failureText, fetchRelay, pieceBuffers, pieceBytes, relayedResponse, type RelayRequest, type RelayTold, type SnapshotPiece } from './snapshotAnswer';
import type { SnapshotAsk, SnapshotPrepare, SnapshotRelay, SnapshotReply } from './snapshotReader';
import { prepareMovementColumns, readSnapshotStream } from './snapshotStream';

// The reads whose held answer the page reads from its socket for them.
const relays = new Map<number, HeldAnswerEvents>();

// The relay fetcher (relayFetcher.ts), started at the first relay read and
// kept; null where none can be had, and this worker fetches itself. The
// reads whose answer it fetches, each with what takes what it tells.
let fetcher: Worker | null | undefined;
const fetching = new Map<number, (told: RelayTold) => void>();

function relayFetcher(): Worker | null {
  if (fetcher !== undefined) return fetcher;
  try {
    fetcher = new Worker(new URL('./relayFetcher.ts', import.meta.url), { type: 'module' });
  } catch {
    return (fetcher = null);
  }
  fetcher.onmessage = ({ data }: MessageEvent<RelayFetched>) => fetching.get(data.id)?.(data.told);
  // One that broke fails what it fetched; the next reads fetch here.
  fetcher.onerror = (event) => {
    event.preventDefault();
    fetcher?.terminate();
    fetcher = null;
    const failed = { name: 'Error', message: event.message || 'The snapshot reader stopped.' };
    for (const tell of [...fetching.values()]) tell({ failed });
    fetching.clear();
  };
  return fetcher;
}

// The relay's answer to a read's request, as the relay fetcher passes it.
function relayAnswer(id: number, request: RelayRequest): Promise<Response> {
  const helper = relayFetcher();
  if (helper === null) return fetchRelay(request);
  return relayedResponse((tell) => {
    fetching.set(id, (told) => {
      if ('end' in told || 'failed' in told) fetching.delete(id);
      tell(told);
    });
    helper.postMessage({ id, request } satisfies RelayFetch);
    return () => {
      if (fetching.delete(id)) helper.postMessage({ stop: id } satisfies RelayFetch);
    };
  });
}

// Replies go out in the order they are made, a piece of bytes once their
// sum is worked out (WebCrypto works it out on a copy, so the bytes may be
// moved on; Chromium does the hashing on this thread, about a tenth of a
// large reading's time); one with none waiting before it goes at once.
let sending: Promise<void> = Promise.resolve();
let waitingReplies = 0;

function sendInOrder(reply: SnapshotReply, transfer: Transferable[], sum: Promise<string | undefined> | null = null) {
  if (sum === null && waitingReplies === 0) return self.postMessage(reply, { transfer });
  waitingReplies += 1;
  sending = sending.then(async () => {
    const hex = sum === null ? undefined : await sum;
    waitingReplies -= 1;
    self.postMessage(hex !== undefined && 'piece' in reply ? { ...reply, sum: hex } : reply, { transfer });
  });
}

// The digest of a piece's bytes, by the one rule of every digest here
// (snapshotAnswer.ts, AnswerDigest); none where WebCrypto refuses (the
// piece is then parsed as any other). The bytes are all read (copied)
// before this returns: they may be moved to the page right after.
function sumOf(bytes: Uint8Array): Promise<string | undefined> {
  return answerDigest(bytes).catch(() => undefined);
}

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
  const { id, source, known, knownHead, movements, reuse } = event.data;
  const open = () =>
    source.kind === 'relay'
      ? relayAnswer(id, source.request)
      : heldAnswerResponse((on) => {
          relays.set(id, on);
          self.postMessage({ id, socket: 'open' } satisfies SnapshotReply);
          return () => {
            relays.delete(id);
            self.postMessage({ id, socket: 'close' } satisfies SnapshotReply);
          };
        });
  const reply = (message: SnapshotReply, transfer: Transferable[] = []) => sendInOrder(message, transfer);
  // The sums of the pieces of bytes that went at once: the page has
  // nothing to take again this time, and parses each as it comes.
  const later: Promise<string | undefined>[] = [];
  const post = (piece: SnapshotPiece) => {
    const bytes = pieceBytes(piece);
    if (bytes !== null && reuse === true) return sendInOrder({ id, piece }, pieceBuffers(piece), sumOf(bytes));
    if (bytes !== null) later.push(sumOf(bytes));
    // The pieces before a new whole are dropped, and so are their sums.
    if (piece.path.length === 0) later.length = 0;
    reply({ id, piece }, pieceBuffers(piece));
  };
  readSnapshotStream(source, known, knownHead ?? null, post, movements ?? 0, open)
    .then(async ({ unchanged, digest, head, relay }) => {
      const sums = unchanged ? [] : (await Promise.all(later)).map((sum) => sum ?? null);
      reply({ id, read: { unchanged, digest, head, ...(sums.length > 0 ? { sums } : {}), ...(relay !== undefined ? { relay } : {}) } }, [head.buffer]);
    })
    .catch((failure: unknown) =>
      reply({ id, failure: failure instanceof Error ? failureText(failure) : { text: String(failure) } }),
    );
};
