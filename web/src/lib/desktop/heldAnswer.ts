// A large answer held by the shell: read once from the shell's loopback
// socket (a WebSocket address), its text coming in binary messages and
// ending with a normal close. This is the page's one reader of it, for
// every command: a snapshot's is streamed to the snapshot worker, any other
// read whole (heldAnswerText). Read as a Response, so that the answer's
// readers treat it as any fetched body; a socket that ends otherwise is a
// failed load: before the first byte (a name no longer held, a refusal)
// the Response is not ok, later the body fails as a broken fetch does in
// the web view. The socket can be read on one thread and the Response made
// on another, from what the socket told passed on.
const NORMAL_CLOSE = 1000;

const BROKEN_LOAD = 'Load failed';

// The text a call fails with when its held answer cannot be read whole (a
// name no longer held: read already, dropped, or the page loaded anew; or
// a socket broken on the way).
export const ANSWER_GONE = 'The answer is no longer available.';

// What a held answer's socket tells as it is read.
export type HeldAnswerEvents = {
  open: () => void;
  message: (bytes: ArrayBuffer) => void;
  close: (code: number) => void;
};

// Opens the socket of a held answer at `address`; gives what closes it.
export function openHeldAnswer(address: string, on: HeldAnswerEvents): () => void {
  const socket = new WebSocket(address);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => on.open();
  socket.onmessage = (event: MessageEvent<ArrayBuffer>) => on.message(event.data);
  socket.onclose = (event) => on.close(event.code);
  return () => socket.close();
}

// A body whose bytes are told from elsewhere as they arrive: its stream,
// what feeds it, and `onCancel`, which sets what a cancelled read calls.
export function toldBody() {
  // Set by the stream's start, which runs as the stream is made.
  let feed!: ReadableStreamDefaultController<Uint8Array>;
  let stop = () => {};
  const stream = new ReadableStream<Uint8Array>({
    start: (controller) => {
      feed = controller;
    },
    cancel: () => stop(),
  });
  return { stream, feed, onCancel: (then: () => void) => (stop = then) };
}

// A Response with the bytes a held answer's socket tells `start` of; not
// ok when the socket closed before it opened.
export function heldAnswerResponse(start: (on: HeldAnswerEvents) => () => void): Promise<Response> {
  return new Promise((resolve) => {
    const body = toldBody();
    body.onCancel(
      start({
        open: () => resolve(new Response(body.stream, { headers: { 'Content-Type': 'application/json' } })),
        message: (bytes) => body.feed.enqueue(new Uint8Array(bytes)),
        close: (code) => {
          if (code === NORMAL_CLOSE) body.feed.close();
          else body.feed.error(new TypeError(BROKEN_LOAD));
          resolve(new Response(null, { status: 404 }));
        },
      }),
    );
  });
}

// A Response with the answer's bytes as they arrive; not ok when the shell
// refused the address before sending anything.
export function fetchHeldAnswer(address: string): Promise<Response> {
  return heldAnswerResponse((on) => openHeldAnswer(address, on));
}

// The whole text of a held answer; a failure is ANSWER_GONE, as a plain
// string like every failure the shell tells.
export async function heldAnswerText(address: string): Promise<string> {
  const response = await fetchHeldAnswer(address);
  if (!response.ok) throw ANSWER_GONE;
  try {
    return await response.text();
  } catch {
    throw ANSWER_GONE;
  }
}

// Tells the shell to forget an answer that is not wanted.
export function dropHeldAnswer(address: string): void {
  try {
    new WebSocket(`${address}?drop`).onerror = () => {};
  } catch {
    // The shell forgets it in any case once newer answers pile up.
  }
}
