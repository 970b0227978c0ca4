import { afterEach, describe, expect, it, vi } from 'vitest';
import { digestOfAnswer } from '@/testing/answerDigest';
import type { RelayFetch } from './relayFetcher';
import { DIGEST_BLOCK, passRelayAnswer, pieceBytes, type SnapshotPiece } from './snapshotAnswer';
import type { SnapshotAsk, SnapshotReply } from './snapshotReader';
import { readSnapshotStream } from './snapshotStream';

const utf8Text = (bytes: Uint8Array) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
const utf8 = (text: string) => new TextEncoder().encode(text);
const bytesKey = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.resetModules();
});

describe('the snapshot worker', () => {
  it.each([
    ['that may take pieces again: each piece of bytes waits for its digest and goes with it', true],
    ['that has nothing to take again: the pieces go at once, their sums with the end', false],
  ])('a read %s, in the order read however late the sums come', async (_name, reuse) => {
    const products = Array.from({ length: 4500 }, (_, id) => ({ id, name: `Product ${id} ☕` }));
    const answer = JSON.stringify({ data: { movements: [], products, settings: { currency: 'EUR' }, operations: { orders: [{ id: 1 }], counts: [] } } });
    vi.stubGlobal('fetch', vi.fn(async () => new Response(answer, { headers: { 'Content-Type': 'application/json' } })));
    const relay: SnapshotAsk = { id: 7, source: { kind: 'relay', request: { url: '/api/inventory', method: 'POST', headers: {}, body: '{"command":"snapshot"}', cache: 'no-store', credentials: 'same-origin' } }, known: null, ...(reuse ? { reuse } : {}) };

    // The pieces as the reading cuts them, read here.
    const expected: SnapshotPiece[] = [];
    await readSnapshotStream(relay.source, null, null, (piece) => expected.push(piece), 0, () => fetch('/api/inventory'));
    const texts = expected.flatMap((piece) => {
      const bytes = pieceBytes(piece);
      return bytes === null ? [] : [utf8Text(bytes)];
    });
    expect(texts.length).toBeGreaterThan(3);

    // The SHA-256s of the pieces' blocks wait until every one is asked for,
    // and then come back last first; any other (of the answer's own blocks,
    // of a list of block sums) at once.
    const digest = crypto.subtle.digest.bind(crypto.subtle);
    const blocks = new Set(
      texts.flatMap((text) => {
        const bytes = utf8(text);
        return Array.from({ length: Math.ceil(bytes.length / DIGEST_BLOCK) }, (_, at) => bytesKey(bytes.subarray(at * DIGEST_BLOCK, (at + 1) * DIGEST_BLOCK)));
      }),
    );
    const held: { bytes: Uint8Array; give: (sum: ArrayBuffer) => void }[] = [];
    vi.spyOn(crypto.subtle, 'digest').mockImplementation((algorithm, data) => {
      const bytes = new Uint8Array(ArrayBuffer.isView(data) ? data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) : data.slice(0));
      if (!blocks.has(bytesKey(bytes))) return digest(algorithm, bytes);
      return new Promise((give) => held.push({ bytes, give }));
    });
    const replies: SnapshotReply[] = [];
    const pieces = () => replies.flatMap((reply) => ('piece' in reply ? [reply] : []));
    vi.stubGlobal('self', { postMessage: (reply: SnapshotReply) => replies.push(reply), onmessage: null });
    await import('./snapshotWorker');
    (self.onmessage as (event: { data: SnapshotAsk }) => void)({ data: relay });
    await vi.waitFor(() => expect(held).toHaveLength(blocks.size));
    if (reuse) expect(pieces().some(({ piece }) => pieceBytes(piece) !== null)).toBe(false);
    else await vi.waitFor(() => expect(pieces()).toHaveLength(expected.length));
    for (const { bytes, give } of [...held].reverse()) give(await digest('SHA-256', bytes));
    await vi.waitFor(() => expect(replies.some((reply) => 'read' in reply || 'failure' in reply)).toBe(true));

    const end = replies[replies.length - 1];
    expect(end).toMatchObject({ id: 7, read: { unchanged: false } });
    expect(pieces().map(({ piece }) => piece.path)).toEqual(expected.map((piece) => piece.path));
    const sent = pieces().flatMap(({ piece, sum }) => {
      const bytes = pieceBytes(piece);
      return bytes === null ? [] : [{ text: utf8Text(bytes), sum }];
    });
    const sums = texts.map((text) => digestOfAnswer(text));
    expect(sent).toEqual(texts.map((text, at) => ({ text, sum: reuse ? sums[at] : undefined })));
    expect(end !== undefined && 'read' in end ? end.read.sums : null).toEqual(reuse ? undefined : sums);
  });
});

describe('the relay fetcher of the snapshot worker', () => {
  const request = { url: '/api/inventory', method: 'POST', headers: {}, body: '{"command":"snapshot"}', cache: 'no-store', credentials: 'same-origin' } as const;
  const ask = (id: number): SnapshotAsk => ({ id, source: { kind: 'relay', request }, known: null });
  const answer = JSON.stringify({ data: { movements: [{ id: 1, name: 'Tea', sku: 'T-1', quantity: 2, reason: 'Received', created_at: '2026-12-01T10:00:00.000Z', location: 'Store', adjustment_code: null }], products: [{ id: 1 }], settings: {} } });

  // A fetcher that does what relayFetcher.ts does, by the same reader of
  // the relay's answer, its messages moved as postMessage moves them.
  class FakeFetcher {
    static made: FakeFetcher[] = [];
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: { message: string; preventDefault: () => void }) => void) | null = null;
    asked: RelayFetch[] = [];
    constructor(readonly answers = true) {
      FakeFetcher.made.push(this);
    }
    postMessage(data: RelayFetch) {
      this.asked.push(data);
      if ('stop' in data || !this.answers) return;
      passRelayAnswer(data.request, (told, transfer) => this.onmessage?.({ data: structuredClone({ id: data.id, told }, { transfer }) }));
    }
    terminate() {}
  }

  // The worker's replies to the reads asked of it, once each has ended.
  async function worker(fetcher?: new () => FakeFetcher) {
    FakeFetcher.made = [];
    vi.stubGlobal('fetch', vi.fn(async () => new Response(answer, { headers: { 'Content-Type': 'application/json' } })));
    if (fetcher !== undefined) vi.stubGlobal('Worker', fetcher);
    const replies: SnapshotReply[] = [];
    vi.stubGlobal('self', { postMessage: (reply: SnapshotReply) => replies.push(reply), onmessage: null });
    await import('./snapshotWorker');
    const read = async (id: number) => {
      (self.onmessage as (event: { data: SnapshotAsk }) => void)({ data: ask(id) });
      await vi.waitFor(() => expect(replies.some((reply) => reply.id === id && ('read' in reply || 'failure' in reply))).toBe(true));
      return replies.filter((reply) => reply.id === id);
    };
    return { read };
  }

  it('reads what the fetcher passes on as it reads its own fetch of the answer', async () => {
    const own = await (await worker(undefined)).read(1);
    vi.resetModules();
    const through = await (await worker(FakeFetcher)).read(1);
    expect(through).toEqual(own);
    expect(FakeFetcher.made).toHaveLength(1);
    expect(FakeFetcher.made[0]!.asked).toEqual([{ id: 1, request }]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('fails the read a broken fetcher was fetching, and fetches the next one itself', async () => {
    const { read } = await worker(
      class extends FakeFetcher {
        constructor() {
          super(false);
        }
      },
    );
    const first = read(1);
    await vi.waitFor(() => expect(FakeFetcher.made[0]?.asked).toEqual([{ id: 1, request }]));
    FakeFetcher.made[0]!.onerror?.({ message: 'The script could not be loaded.', preventDefault() {} });
    expect((await first).at(-1)).toEqual({ id: 1, failure: { name: 'Error', message: 'The script could not be loaded.' } });
    expect((await read(2)).at(-1)).toMatchObject({ id: 2, read: { unchanged: false } });
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(FakeFetcher.made).toHaveLength(1);
  });
});
