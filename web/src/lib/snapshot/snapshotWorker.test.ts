import { afterEach, describe, expect, it, vi } from 'vitest';
import { pieceBytes, type SnapshotPiece } from './snapshotAnswer';
import type { SnapshotAsk, SnapshotReply } from './snapshotReader';
import { readSnapshotStream } from './snapshotStream';

const utf8Text = (bytes: Uint8Array) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
const hex = (sum: ArrayBuffer) => Array.from(new Uint8Array(sum), (byte) => byte.toString(16).padStart(2, '0')).join('');

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.resetModules();
});

describe('the snapshot worker', () => {
  it.each([
    ['that may take pieces again: each piece of bytes waits for its SHA-256 and goes with it', true],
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

    // The sums of the pieces' bytes wait until every one is asked for, and
    // then come back last first; any other digest (the answer's own) at once.
    const digest = crypto.subtle.digest.bind(crypto.subtle);
    const held: { bytes: Uint8Array; give: (sum: ArrayBuffer) => void }[] = [];
    vi.spyOn(crypto.subtle, 'digest').mockImplementation((algorithm, data) => {
      const bytes = new Uint8Array(ArrayBuffer.isView(data) ? data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) : data.slice(0));
      if (!texts.includes(utf8Text(bytes))) return digest(algorithm, bytes);
      return new Promise((give) => held.push({ bytes, give }));
    });
    const replies: SnapshotReply[] = [];
    const pieces = () => replies.flatMap((reply) => ('piece' in reply ? [reply] : []));
    vi.stubGlobal('self', { postMessage: (reply: SnapshotReply) => replies.push(reply), onmessage: null });
    await import('./snapshotWorker');
    (self.onmessage as (event: { data: SnapshotAsk }) => void)({ data: relay });
    await vi.waitFor(() => expect(held).toHaveLength(texts.length));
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
    const sums = await Promise.all(texts.map(async (text) => hex(await digest('SHA-256', new TextEncoder().encode(text)))));
    expect(sent).toEqual(texts.map((text, at) => ({ text, sum: reuse ? sums[at] : undefined })));
    expect(end !== undefined && 'read' in end ? end.read.sums : null).toEqual(reuse ? undefined : sums);
  });
});
