import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SnapshotAsk, SnapshotPrepare, SnapshotRelay, SnapshotReply } from './snapshotReader';
import { watchGivenBack } from '@/testing/givenBack';

const utf8 = (text: string) => new TextEncoder().encode(text);
const RELAY = { kind: 'relay', request: { url: '/api/inventory', method: 'POST', headers: {}, body: '{"command":"snapshot"}', cache: 'no-store', credentials: 'same-origin' } } as const;

// A worker that answers each ask when the test says, and records what it
// was told to prepare and whether it was ended.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<SnapshotReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  asks: SnapshotAsk[] = [];
  prepared: number[] = [];
  // What the page passed on from an answer's socket, and what it moved.
  relayed: { told: SnapshotRelay; moved: Transferable[] }[] = [];
  ended = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: SnapshotAsk | SnapshotPrepare | SnapshotRelay, transfer: Transferable[] = []) {
    if ('prepare' in message) this.prepared.push(message.prepare);
    else if ('relay' in message) this.relayed.push({ told: message, moved: transfer });
    else this.asks.push(message);
  }
  terminate() {
    this.ended = true;
  }
  reply(data: SnapshotReply) {
    this.onmessage?.({ data } as MessageEvent<SnapshotReply>);
  }
  answer(ask: SnapshotAsk, head?: Uint8Array) {
    this.reply({ id: ask.id, read: { unchanged: head === undefined, digest: `d${ask.id}`, head } });
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  FakeWorker.made = [];
});

describe('the snapshot worker', () => {
  it('is kept from one read to the next, and told to make the movement columns for the next answer once no read waits', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const { movementColumns } = await import('./movementColumns');
    const held = { kind: 'held', url: 'ws://127.0.0.1:5/answer/a' } as const;
    const first = readSnapshotInWorker(held, null);
    const second = readSnapshotInWorker(held, null);
    const [worker] = FakeWorker.made;
    const rows = [1, 2, 3].map((id) => ({ id, quantity: 1, created_at: '2026-12-15T18:59:01.051Z', name: 'Tea', sku: 'T', reason: 'Sale', location: 'Main', adjustment_code: null }));
    worker!.reply({ id: 1, piece: { path: ['movements'], movements: movementColumns(rows) } });
    worker!.reply({ id: 1, read: { unchanged: false, digest: 'd1' } });
    await expect(first).resolves.toMatchObject({ unchanged: false, digest: 'd1' });
    // The second read still waits: nothing is made beside it.
    expect(worker!.prepared).toEqual([]);
    worker!.answer(worker!.asks[1]!);
    await expect(second).resolves.toEqual({ unchanged: true, digest: 'd2' });
    expect(worker!.prepared).toEqual([3]);

    // The next read, a relay read here, goes to the same worker at once.
    const relay = readSnapshotInWorker(RELAY, null);
    expect(worker!.asks).toHaveLength(3);
    worker!.answer(worker!.asks[2]!);
    await expect(relay).resolves.toEqual({ unchanged: true, digest: 'd3' });
    expect(worker!.prepared).toEqual([3, 3]);
    expect(FakeWorker.made).toHaveLength(1);
    expect(worker!.ended).toBe(false);
  });

  it('asks with the first bytes of the known answer when it read that answer, and with none otherwise', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const relay = RELAY;
    const ask = async (known: string | null, head?: Uint8Array) => {
      const reading = readSnapshotInWorker(relay, known);
      const worker = FakeWorker.made[FakeWorker.made.length - 1]!;
      const asked = worker.asks[worker.asks.length - 1]!;
      worker.answer(asked, head);
      await reading;
      return asked.knownHead;
    };
    expect(await ask(null, new Uint8Array([1, 2, 3]))).toBeNull();
    expect(await ask('d1', new Uint8Array([4]))).toEqual(new Uint8Array([1, 2, 3]));
    expect(await ask('d2')).toEqual(new Uint8Array([4]));
    expect(await ask('elsewhere')).toBeNull();
  });

  it('gives back the bytes of each piece once it has taken them in, and keeps the movement columns', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const watch = watchGivenBack();
    try {
      const { readSnapshotInWorker } = await import('./snapshotReader');
      const { movementColumns } = await import('./movementColumns');
      const reading = readSnapshotInWorker({ kind: 'held', url: 'ws://127.0.0.1:5/answer/a' }, null);
      const [worker] = FakeWorker.made;
      const { id } = worker!.asks[0]!;
      const rows = [1, 2].map((row) => ({ id: row, quantity: row, created_at: '2026-12-15T18:59:01.051Z', name: 'Tea', sku: 'T', reason: 'Sale', location: 'Main', adjustment_code: null }));
      const products = utf8('[{"id":1,"name":"Tea"}]');
      const settings = utf8('{"currency":"EUR"}');
      worker!.reply({ id, piece: { path: ['movements'], movements: movementColumns(rows) } });
      worker!.reply({ id, piece: { path: ['products'], listBytes: products } });
      worker!.reply({ id, piece: { path: ['settings'], valueBytes: settings } });
      worker!.reply({ id, read: { unchanged: false, digest: 'd1' } });
      const { data } = (await reading) as { data: { movements: { rows(): unknown[] }; products: unknown; settings: unknown } };
      expect([data.products, data.settings, data.movements.rows()]).toEqual([[{ id: 1, name: 'Tea' }], { currency: 'EUR' }, rows]);
      expect(watch.given.length === 2 && watch.given[0] === products.buffer && watch.given[1] === settings.buffer).toBe(true);
    } finally {
      watch.restore();
    }
  });

  it('takes again the rows of pieces the known answer had, only when the answer it read is the one known, and not once told to forget them', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const { forgetParsedPieces, readSnapshotInWorker } = await import('./snapshotReader');
    type Products = { data: { products: { id: number }[] } };
    // Each read's products in two pieces; the second changes from one
    // answer to the next. A read that may reuse takes each piece with its
    // sum; any other has the sums with its end.
    const reused: boolean[] = [];
    const read = async (known: string | null, second: number) => {
      const reading = readSnapshotInWorker({ kind: 'held', url: 'ws://127.0.0.1:5/answer/a' }, known);
      const worker = FakeWorker.made[0]!;
      const { id, reuse } = worker.asks[worker.asks.length - 1]!;
      reused.push(reuse === true);
      const sums = ['first', `second ${second}`];
      const texts = ['[{"id":1}]', `[{"id":${second}}]`];
      texts.forEach((text, at) => worker.reply({ id, piece: { path: ['products'], listBytes: utf8(text) }, ...(reuse ? { sum: sums[at] } : {}) }));
      worker.reply({ id, read: { unchanged: false, digest: `d${id}`, ...(reuse ? {} : { sums }) } });
      return ((await reading) as Products).data.products;
    };
    const shown = await read(null, 2);
    const next = await read('d1', 3);
    expect(next).toEqual([{ id: 1 }, { id: 3 }]);
    expect([next[0] === shown[0], next[1] === shown[1]]).toEqual([true, false]);
    // Knowing another answer, or having forgotten, the rows are parsed anew.
    const other = await read('elsewhere', 3);
    const afterOther = await read('d3', 3);
    forgetParsedPieces();
    const forgotten = await read('d4', 3);
    expect([other, afterOther, forgotten]).toEqual([next, next, next]);
    expect([other[0] === next[0], afterOther[0] === other[0], afterOther[1] === other[1], forgotten[0] === afterOther[0]]).toEqual([
      false,
      true,
      true,
      false,
    ]);
    expect(reused).toEqual([false, true, false, true, false]);

    // An answer read whole came in rows, not bytes: the next read has
    // nothing to take again and does not ask to.
    const whole = readSnapshotInWorker(RELAY, 'd5');
    const worker = FakeWorker.made[0]!;
    const { id } = worker.asks[worker.asks.length - 1]!;
    worker.reply({ id, piece: { path: ['products'], items: [{ id: 1 }] } });
    worker.reply({ id, read: { unchanged: false, digest: 'whole' } });
    await whole;
    void readSnapshotInWorker(RELAY, 'whole');
    expect(worker.asks[worker.asks.length - 1]!.reuse).toBeUndefined();
  });

  it('fails a read whose piece is not JSON, with the parse error, once the worker is done', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const reading = readSnapshotInWorker({ kind: 'held', url: 'ws://127.0.0.1:5/answer/a' }, null);
    const [worker] = FakeWorker.made;
    const ask = worker!.asks[0]!;
    const reply = (data: SnapshotReply) => worker!.reply(data);
    reply({ id: ask.id, piece: { path: ['products'], listBytes: utf8('[{"id":1}]') } });
    reply({ id: ask.id, piece: { path: ['products'], listBytes: utf8('[{id:2}]') } });
    reply({ id: ask.id, piece: { path: ['products'], listBytes: utf8('[{"id":3}]') } });
    reply({ id: ask.id, read: { unchanged: false, digest: 'd1' } });
    await expect(reading).rejects.toBeInstanceOf(SyntaxError);
    // The next read is not troubled by it.
    const next = readSnapshotInWorker({ kind: 'held', url: 'ws://127.0.0.1:5/answer/b' }, null);
    const again = worker!.asks[1]!;
    reply({ id: again.id, piece: { path: ['products'], listBytes: utf8('[{"id":4}]') } });
    reply({ id: again.id, read: { unchanged: false, digest: 'd2' } });
    await expect(next).resolves.toEqual({ unchanged: false, digest: 'd2', data: { products: [{ id: 4 }] } });
  });
});

// The shell's socket for a held answer, played by the test.
class FakeSocket {
  static made: FakeSocket[] = [];
  binaryType = 'blob';
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: ArrayBuffer }) => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  close() {
    this.closed = true;
  }
}

describe('a held answer read by the worker', () => {
  afterEach(() => {
    FakeSocket.made = [];
  });
  const held = { kind: 'held', url: 'ws://127.0.0.1:5/answer/a' } as const;

  it("is read from a socket the page opens once the worker asks, its messages moved to the worker in order, not copied", async () => {
    vi.stubGlobal('Worker', FakeWorker);
    vi.stubGlobal('WebSocket', FakeSocket);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const reading = readSnapshotInWorker(held, null);
    const worker = FakeWorker.made[0]!;
    const ask = worker.asks[0]!;
    // Nothing is opened before the worker runs the read.
    expect(FakeSocket.made).toEqual([]);
    worker.reply({ id: ask.id, socket: 'open' });
    const [socket] = FakeSocket.made;
    expect(socket!.url).toBe(held.url);
    expect(socket!.binaryType).toBe('arraybuffer');
    const first = utf8('{"a":').buffer as ArrayBuffer;
    const second = utf8('1}').buffer as ArrayBuffer;
    socket!.onopen?.();
    socket!.onmessage?.({ data: first });
    socket!.onmessage?.({ data: second });
    socket!.onclose?.({ code: 1000 });
    expect(worker.relayed).toEqual([
      { told: { relay: ask.id, open: true }, moved: [] },
      { told: { relay: ask.id, bytes: first }, moved: [first] },
      { told: { relay: ask.id, bytes: second }, moved: [second] },
      { told: { relay: ask.id, close: 1000 }, moved: [] },
    ]);
    worker.answer(ask);
    await expect(reading).resolves.toEqual({ unchanged: true, digest: 'd1' });
    expect(socket!.closed).toBe(false);
  });

  it.each([
    { what: 'the worker stops reading it', end: (worker: FakeWorker, id: number) => worker.reply({ id, socket: 'close' }), settles: false },
    { what: 'the read ends before the answer does', end: (worker: FakeWorker, id: number) => worker.reply({ id, failure: { text: 'gone' } }), settles: true },
    {
      what: 'the worker breaks',
      end: (worker: FakeWorker) => worker.onerror?.({ message: 'broken', preventDefault() {} } as ErrorEvent),
      settles: true,
    },
  ])('is closed when $what', async ({ end, settles }) => {
    vi.stubGlobal('Worker', FakeWorker);
    vi.stubGlobal('WebSocket', FakeSocket);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const reading = readSnapshotInWorker(held, null);
    reading.catch(() => {});
    const worker = FakeWorker.made[0]!;
    worker.reply({ id: worker.asks[0]!.id, socket: 'open' });
    end(worker, worker.asks[0]!.id);
    expect(FakeSocket.made.map((socket) => socket.closed)).toEqual([true]);
    if (settles) await expect(reading).rejects.toBeDefined();
  });

  it('is read here, from a socket opened once, when the worker never starts', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    vi.stubGlobal('WebSocket', FakeSocket);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const reading = readSnapshotInWorker(held, null);
    FakeWorker.made[0]!.onerror?.({ message: 'refused', preventDefault() {} } as ErrorEvent);
    await vi.waitFor(() => expect(FakeSocket.made).toHaveLength(1));
    const [socket] = FakeSocket.made;
    socket!.onopen?.();
    socket!.onmessage?.({ data: utf8('{"products":[]}').buffer as ArrayBuffer });
    socket!.onclose?.({ code: 1000 });
    await expect(reading).resolves.toMatchObject({ unchanged: false, data: { products: [] } });
    expect(FakeSocket.made).toHaveLength(1);
  });
});

describe('movements handed over by the worker', () => {
  it('are taken in as the worker made them, and the next read is told how many to expect', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const { columnBuffers, movementColumns } = await import('./movementColumns');
    const rows = [1, 2, 3].map((id) => ({
      id, name: `Tea ${id % 2}`, sku: null, quantity: id, reason: 'Sale', created_at: '2026-01-02T03:04:05.678Z', location: 'Main', adjustment_code: null,
    }));
    const columns = movementColumns(rows);
    const held = { kind: 'held', url: 'ws://127.0.0.1:5/answer/a' } as const;
    const reading = readSnapshotInWorker(held, null);
    const worker = FakeWorker.made[0]!;
    const ask = worker.asks[0]!;
    expect(ask.movements).toBe(0);
    const piece: SnapshotReply = structuredClone({ id: ask.id, piece: { path: ['movements'], movements: columns } }, { transfer: columnBuffers(columns) });
    worker.onmessage?.({ data: piece } as MessageEvent<SnapshotReply>);
    worker.onmessage?.({ data: { id: ask.id, read: { unchanged: false, digest: 'd1' } } } as MessageEvent<SnapshotReply>);
    const read = await reading;
    expect(read.unchanged ? null : (read.data as { movements: { rows(): unknown[] } }).movements.rows()).toEqual(rows);
    void readSnapshotInWorker(held, 'd1');
    expect(FakeWorker.made.at(-1)!.asks.at(-1)!.movements).toBe(3);
  });
});
