// A large desktop answer held by the shell: read once from the shell's
// loopback socket (a WebSocket address), its text coming in binary
// messages and ending with a normal close. Read as a Response, so that the
// answer's readers treat it as any fetched body; a socket that ends
// otherwise is a failed load: before the first byte (a name no longer
// held, a refusal) the Response is not ok, later the body fails as a
// broken fetch does in the web view. An address that is not a WebSocket's
// is fetched as it is, with the same query for a drop.
const NORMAL_CLOSE = 1000;

const isSocket = (address: string) => address.startsWith('ws:');
const BROKEN_LOAD = 'Load failed';

// A Response with the answer's bytes as they arrive; not ok when the shell
// refused the address before sending anything.
export function fetchHeldAnswer(address: string): Promise<Response> {
  if (!isSocket(address)) return fetch(address);
  return new Promise((resolve) => {
    const socket = new WebSocket(address);
    socket.binaryType = 'arraybuffer';
    let body: ReadableStreamDefaultController<Uint8Array> | null = null;
    const stream = new ReadableStream<Uint8Array>({
      start: (controller) => {
        body = controller;
      },
      cancel: () => socket.close(),
    });
    socket.onopen = () => resolve(new Response(stream, { headers: { 'Content-Type': 'application/json' } }));
    socket.onmessage = (event: MessageEvent<ArrayBuffer>) => body?.enqueue(new Uint8Array(event.data));
    socket.onclose = (event) => {
      if (event.code === NORMAL_CLOSE) body?.close();
      else body?.error(new TypeError(BROKEN_LOAD));
      resolve(new Response(null, { status: 404 }));
    };
  });
}

// Tells the shell to forget an answer that is not wanted.
export function dropHeldAnswer(address: string): void {
  if (!isSocket(address)) {
    fetch(`${address}?drop`).catch(() => {});
    return;
  }
  try {
    new WebSocket(`${address}?drop`).onerror = () => {};
  } catch {
    // The shell forgets it in any case once newer answers pile up.
  }
}
