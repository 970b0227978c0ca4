import { afterEach, describe, expect, it, vi } from 'vitest';
import { digestOfAnswer } from '@/testing/answerDigest';
import { DIGEST_BLOCK, pieceBytes, type SnapshotPiece } from './snapshotAnswer';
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
