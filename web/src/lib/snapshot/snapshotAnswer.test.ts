import { afterEach, describe, expect, it, vi } from 'vitest';
import { digestOfAnswer } from '@/testing/answerDigest';
import { watchGivenBack } from '@/testing/givenBack';
import { MovementLedger } from './movementLedger';
import {
  giveBack,
  AnswerDigest,
  answerDigest,
  DIGEST_BLOCK,
  passRelayAnswer,
  pieceBuffers,
  pieceBytes,
  readDesktopSnapshot,
  readSnapshotText,
  relayedResponse,
  relaySnapshotText,
  snapshotPieces,
  type RelayTold,
  type SnapshotPiece,
} from './snapshotAnswer';
import { memberTextPieces } from './memberCutter.testing';
import { SnapshotAssembly, START_OVER, type ParsedPieces } from './snapshotAssembly';
import { readSnapshotStream } from './snapshotStream';

const utf8 = (text: string) => new TextEncoder().encode(text);
const readRelaySnapshot = async (response: Response, known: string | null) => readSnapshotText(await relaySnapshotText(response, known));
const utf8Text = (bytes: Uint8Array) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);

const answer = (body: string, status = 200, type = 'application/json; charset=utf-8') =>
  new Response(body, { status, headers: { 'Content-Type': type } });

const shown = '{"data":{"products":[{"id":1,"name":"Ceylon Tea ☕"}]}}';
const changed = '{"data":{"products":[{"id":1,"name":"Ceylon Tea ☕"},{"id":2,"name":"Sugar"}]}}';

afterEach(() => vi.restoreAllMocks());

describe('answer digest', () => {
  // Texts around the block's edges, with characters of several bytes cut by them.
  const block = 'x'.repeat(DIGEST_BLOCK);
  const texts = ['', shown, block.slice(1), block, `${block}y`, `${'☕é'.repeat(70_000)}!`];
  const cuts = [1, 7, DIGEST_BLOCK - 1, DIGEST_BLOCK, DIGEST_BLOCK + 1, 1 << 20];

  it.each(texts.map((text) => [text.length, text]))('of %i characters follows its rule however the bytes arrive', async (_length, text) => {
    const bytes = new TextEncoder().encode(text);
    const expected = digestOfAnswer(text);
    expect(expected).toMatch(/^[0-9a-f]{64}$/);
    expect(await answerDigest(bytes)).toBe(expected);
    expect(await answerDigest(bytes.buffer)).toBe(expected);
    // A view into a larger buffer reads only its own bytes.
    const framed = new Uint8Array(bytes.length + 6).fill(0x41);
    framed.set(bytes, 3);
    expect(await answerDigest(framed.subarray(3, 3 + bytes.length))).toBe(expected);
    for (const cut of cuts) {
      const digest = new AnswerDigest();
      for (let at = 0; at < bytes.length; at += cut) {
        // The caller may reuse what it handed in as soon as `add` returns.
        const part = bytes.slice(at, at + cut);
        digest.add(part);
        part.fill(0);
      }
      expect(await digest.finish(), `cut every ${cut} bytes`).toBe(expected);
    }
  });

  it('tells apart answers that differ by a byte anywhere, by their length, by a byte moved across a block edge or by blocks swapped', async () => {
    const base = `${'a'.repeat(DIGEST_BLOCK - 1)}bc${'d'.repeat(DIGEST_BLOCK)}`;
    const variants = [
      base,
      `${base}d`,
      base.slice(0, -1),
      `${'a'.repeat(DIGEST_BLOCK - 1)}cb${'d'.repeat(DIGEST_BLOCK)}`,
      `${'a'.repeat(DIGEST_BLOCK)}bc${'d'.repeat(DIGEST_BLOCK - 1)}`,
      `${base.slice(0, -1)}e`,
      `b${base.slice(1)}`,
      `${'d'.repeat(DIGEST_BLOCK)}${'a'.repeat(DIGEST_BLOCK)}`,
      `${'a'.repeat(DIGEST_BLOCK)}${'d'.repeat(DIGEST_BLOCK)}`,
    ];
    const digests = await Promise.all(variants.map((text) => answerDigest(new TextEncoder().encode(text))));
    expect(new Set(digests).size).toBe(variants.length);
  });

  // The same bytes and digests as the shell's test of the digest it tells
  // with a held answer (src/shell/window/answer_digest_test.cpp): the page
  // finds an unchanged held answer by the shell's word alone. The bytes are
  // 0, 1, … 250, 0, 1, … of each length.
  it.each([
    ['empty text', 0, 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['one byte', 1, '1406e05881e299367766d313e26c05564ec91bf721d31726bd6e46e60689539a'],
    ['exactly one block', DIGEST_BLOCK, '90df369a7383e1c6da72aa68c8f7fb6ab1ba311fad0f8bae602fee725c9f6596'],
    ['one block and one byte', DIGEST_BLOCK + 1, '3336dada1bbe58325af57f934fcdaf9f6e4b1ef05272dde5e177725364006842'],
  ])('of %s is the one the shell tells', async (_what, length, digest) => {
    const bytes = Uint8Array.from({ length }, (_, at) => at % 251);
    expect(await answerDigest(bytes)).toBe(digest);
  });
});

describe('a relay snapshot answer', () => {
  // The envelope's members come back as the answer gave them; the request
  // layer judges them and the status.
  const ok = { ok: true, json: true };
  it.each<[string, () => Response, string | null, { unchanged?: boolean; data?: unknown; relay?: object; parsed: boolean }]>([
    ['the same bytes as the shown snapshot: unchanged, not parsed', () => answer(shown), digestOfAnswer(shown), { unchanged: true, parsed: false }],
    ['other bytes: parsed and handed over', () => answer(changed), digestOfAnswer(shown), { unchanged: false, data: JSON.parse(changed).data, relay: ok, parsed: true }],
    ['nothing shown yet: parsed', () => answer(shown), null, { unchanged: false, data: JSON.parse(shown).data, relay: ok, parsed: true }],
    ['a failure status is never unchanged, even with the same bytes', () => answer(shown, 500), digestOfAnswer(shown), { unchanged: false, data: JSON.parse(shown).data, relay: { ok: false, json: true }, parsed: true }],
    ['an error envelope gives its error', () => answer('{"error":"AUTH_REQUIRED"}'), digestOfAnswer(shown), { unchanged: false, data: undefined, relay: { ...ok, error: 'AUTH_REQUIRED' }, parsed: true }],
    ['an envelope that is not a record gives neither', () => answer('[{"data":1}]'), null, { unchanged: false, data: undefined, relay: ok, parsed: true }],
  ])('%s', async (_name, response, known, expected) => {
    const parse = vi.spyOn(JSON, 'parse');
    const reading = await readRelaySnapshot(response(), known);
    // Only parses of an answer count (the test runner parses its own texts).
    const answerParses = parse.mock.calls.filter(([text]) => /^\[?\{"(data|error)"/.test(String(text)));
    expect(answerParses).toHaveLength(expected.parsed ? 1 : 0);
    const { parsed: _parsed, ...rest } = expected;
    expect(reading).toStrictEqual({ ...rest, digest: expect.stringMatching(/^[0-9a-f]{64}$/) });
  });

  // Read whole on the main thread, or in the worker as it arrives: the
  // bytes are those of the answer shown, which must not make it unchanged.
  const request = { url: '/api/inventory', method: 'POST', headers: {}, body: '{"command":"snapshot"}', cache: 'no-store', credentials: 'same-origin' } as const;
  it.each<[string, (response: Response) => Promise<unknown>, object]>([
    ['read whole', (response) => readRelaySnapshot(response, digestOfAnswer(shown)), { unchanged: false, digest: '', data: undefined, relay: { ok: true, json: false } }],
    [
      'read as it arrives',
      (response) => readSnapshotStream({ kind: 'relay', request }, digestOfAnswer(shown), utf8(shown), () => expect.unreachable('a piece of an answer not read'), 0, async () => response),
      { unchanged: false, digest: '', head: new Uint8Array(0), relay: { ok: true, json: false } },
    ],
  ])('an answer not declared as JSON is not read, and told so (%s)', async (_way, read, expected) => {
    const parse = vi.spyOn(JSON, 'parse');
    expect(await read(answer(shown, 200, 'text/html'))).toStrictEqual(expected);
    expect(parse.mock.calls.filter(([text]) => String(text).startsWith('{"data"'))).toHaveLength(0);
  });

  it('a body that is not JSON fails with the parse error', async () => {
    await expect(readRelaySnapshot(answer('<oops'), null)).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('a relay answer read on one thread and passed on to the snapshot worker', () => {
  const request = { url: '/api/inventory', method: 'POST', headers: {}, body: '{"command":"snapshot"}', cache: 'no-store', credentials: 'same-origin' } as const;
  // A body in parts, the second a view into a larger buffer, that may
  // break after them.
  const parts = (texts: string[], broken?: Error) =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        for (const text of texts) {
          const bytes = utf8(`[${text}]`);
          controller.enqueue(text === texts[1] ? bytes.subarray(1, bytes.length - 1) : utf8(text));
        }
        if (broken) controller.error(broken);
        else controller.close();
      },
    });
  // What the reading thread passes reaches the worker as messages: each
  // part's bytes moved, as postMessage would.
  const passed = (fetched: () => Promise<Response>) => {
    const fetchCalls: [string, RequestInit][] = [];
    vi.stubGlobal('fetch', vi.fn(async (url: string, init: RequestInit) => (fetchCalls.push([url, init]), fetched())));
    const moved: { told: RelayTold; transfer: Transferable[] }[] = [];
    const response = relayedResponse((tell) => passRelayAnswer(request, (told, transfer) => {
      moved.push({ told, transfer });
      tell(structuredClone(told, { transfer }));
    }));
    return { response, moved, fetchCalls };
  };
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['a JSON answer in parts', () => new Response(parts(['{"data":', '{"products":', '[]}}']), { headers: { 'Content-Type': 'application/json' } }), 200, true],
    ['a failure status', () => new Response(parts(['{"error":"The relay failed."}']), { status: 500, headers: { 'Content-Type': 'application/json; charset=utf-8' } }), 500, true],
    ['an answer not declared as JSON', () => new Response(parts(['<html>']), { headers: { 'Content-Type': 'text/html' } }), 200, false],
  ])('%s arrives as the answer the worker would have fetched, each part moved', async (_name, answer, status, json) => {
    const { response, moved, fetchCalls } = passed(async () => answer());
    const { url, ...init } = request;
    expect(fetchCalls).toEqual([[url, { ...init, signal: expect.any(AbortSignal) }]]);
    const got = await response;
    expect([got.status, got.ok, got.headers.get('Content-Type')?.includes('application/json') === true]).toEqual([status, status === 200, json]);
    expect(await got.text()).toBe(await answer().text());
    for (const { told, transfer } of moved) expect(transfer).toEqual('bytes' in told ? [told.bytes] : []);
    expect(moved.map(({ told }) => Object.keys(told)[0])).toEqual(['answered', ...moved.slice(1, -1).map(() => 'bytes'), 'end']);
  });

  it('a request that fails, or a body that breaks, fails as the fetch did', async () => {
    const refused = passed(async () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(refused.response).rejects.toThrow(new TypeError('Failed to fetch'));
    const broken = passed(async () => new Response(parts(['{"data":', '{}'], new TypeError('network error')), { headers: { 'Content-Type': 'application/json' } }));
    const body = await broken.response;
    const failure = await body.text().catch((thrown: unknown) => thrown);
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as Error).message).toBe('network error');
  });

  it('stops the request once the worker stops reading, and tells nothing more', async () => {
    const { response, moved, fetchCalls } = passed(async () => new Response(new ReadableStream({ pull: () => new Promise(() => {}) }), { headers: { 'Content-Type': 'application/json' } }));
    await (await response).body?.cancel();
    expect(fetchCalls[0]?.[1].signal?.aborted).toBe(true);
    await new Promise((settle) => setTimeout(settle, 0));
    expect(moved.map(({ told }) => Object.keys(told)[0])).toEqual(['answered']);
  });
});

describe('a desktop snapshot answer', () => {
  it('gives one digest for the same answer as text or as bytes, and reads neither again', async () => {
    const first = await readDesktopSnapshot(shown, null);
    const parse = vi.spyOn(JSON, 'parse');
    expect(await readDesktopSnapshot(new TextEncoder().encode(shown), first.digest)).toEqual({ unchanged: true, digest: first.digest });
    expect(await readDesktopSnapshot(shown, first.digest)).toEqual({ unchanged: true, digest: first.digest });
    expect(parse.mock.calls.filter(([text]) => String(text).startsWith('{"data"'))).toEqual([]);
    const next = await readDesktopSnapshot(new TextEncoder().encode(changed), first.digest);
    expect(next).toEqual({ unchanged: false, digest: digestOfAnswer(changed), data: JSON.parse(changed) });
  });
});

describe('a parsed answer handed over in pieces', () => {
  const rows = (count: number, name: string) => Array.from({ length: count }, (_, id) => ({ id, name: `${name} ${id}`, tags: [id, { deep: [id] }] }));
  const movementRows = (count: number) =>
    Array.from({ length: count }, (_, id) => ({
      id, name: `Tea ${id % 2}`, sku: `T${id % 2}`, quantity: id - 2, reason: 'Sale', created_at: new Date(Date.UTC(2026, 0, 1, id)).toISOString(),
      location: 'Main', adjustment_code: id === 3 ? 'DAMAGED' : null,
    }));
  const snapshot = {
    operations: { locations: rows(2, 'L'), balances: rows(7, 'B'), orders: [], partners: rows(3, 'P') },
    products: rows(11, 'Product'),
    movements: [...movementRows(5), { id: 'odd', created_at: 'yesterday' }],
  };
  // The movements come back as a compact ledger; read as rows, the value is
  // the answer again.
  const plain = (value: unknown) =>
    value !== null && typeof value === 'object' && 'movements' in value && value.movements instanceof MovementLedger
      ? { ...value, movements: value.movements.rows() }
      : value;
  const reassembled = (data: unknown, size: number) => {
    const assembly = new SnapshotAssembly();
    for (const piece of snapshotPieces(JSON.parse(JSON.stringify(data)), size)) assembly.add(structuredClone(piece, { transfer: pieceBuffers(piece) }));
    return plain(assembly.value);
  };

  it.each<[string, unknown]>([
    ['a snapshot with lists longer, shorter and as long as a piece, an empty one and movements', snapshot],
    ['lists and records deeper than the sections go whole', { operations: { nested: { list: rows(9, 'x') } }, products: [[1, 2], [3]] }],
    ['an empty record and a record of values', { operations: {}, products: [], flag: true, count: 0, text: '' }],
    ['a list as the answer itself', rows(8, 'R')],
    ['null, a number and a text as the answer', null],
    ['a number', 42],
    ['a text', 'plain'],
  ])('%s: put together again it equals the answer, members in order', (_name, data) => {
    for (const size of [1, 3, 4, 1000]) {
      const value = reassembled(data, size);
      expect(value).toEqual(data);
      expect(JSON.stringify(value)).toBe(JSON.stringify(data));
    }
  });

  it('no piece holds more rows than asked, and a long list is cut', () => {
    const pieces = snapshotPieces(snapshot, 4);
    expect(Math.max(...pieces.map((piece) => ('items' in piece ? piece.items.length : 0)))).toBe(4);
    expect(pieces.filter((piece) => piece.path.join('.') === 'products').map((piece) => ('items' in piece ? piece.items.length : -1))).toEqual([4, 4, 3]);
  });

  it('the movements go in one piece whose lists and texts are moved, not copied', () => {
    const piece = snapshotPieces(snapshot, 4).find((one) => one.path.join('.') === 'movements');
    if (piece === undefined || !('movements' in piece)) throw new Error('no movements piece');
    const buffers = pieceBuffers(piece);
    expect(buffers).toHaveLength(5);
    const moved = structuredClone(piece, { transfer: buffers });
    expect(buffers.map((buffer) => buffer.byteLength)).toEqual([0, 0, 0, 0, 0]);
    expect(MovementLedger.fromColumns(moved.movements).rows()).toEqual(snapshot.movements);
  });

  it('members named like the prototype stay plain members and touch no prototype', () => {
    const text = '{"__proto__":{"polluted":[1,2,3]},"products":[{"__proto__":{"x":1}}],"operations":{"__proto__":[5,6],"constructor":{"a":1}}}';
    const value = reassembled(JSON.parse(text), 1) as Record<string, unknown>;
    expect(JSON.stringify(value)).toBe(JSON.stringify(JSON.parse(text)));
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Array.isArray(Object.getOwnPropertyDescriptor(value.operations as object, '__proto__')?.value)).toBe(true);
  });
});

describe('an answer read beside what the reading of the one shown parsed', () => {
  // The pieces of a snapshot's members as the worker cuts them, two rows a
  // piece, each with its sum (here the bytes' own text stands for it).
  const piecesOf = (snapshot: Record<string, unknown>) =>
    Object.entries(snapshot).flatMap(([name, value]) => memberTextPieces(utf8(`${JSON.stringify(name)}:${JSON.stringify(value)}`), 2)?.pieces ?? []);
  const sumOf = (piece: SnapshotPiece) => {
    const bytes = pieceBytes(piece);
    return bytes === null ? undefined : utf8Text(bytes);
  };
  // With each piece's sum as it comes, or (`late`) with all of them at the end.
  const assemble = (pieces: SnapshotPiece[], earlier: ParsedPieces | null, late = false) => {
    const assembly = new SnapshotAssembly(earlier);
    for (const piece of pieces) assembly.add(piece, late ? null : (sumOf(piece) ?? null));
    if (late) assembly.addSums(pieces.flatMap((piece) => (pieceBytes(piece) === null ? [] : [sumOf(piece) ?? null])));
    return assembly;
  };
  const product = (id: number, name = `Product ${id}`) => ({ id, name, quantity: id });
  const shown = {
    products: [1, 2, 3, 4, 5].map((id) => product(id)),
    settings: { currency: 'EUR', shop: { name: 'Corner' } },
    operations: { orders: [{ id: 1 }, { id: 2 }, { id: 3 }], counts: [] },
  };
  // Products 3 is renamed (its piece, rows 3 and 4, differs); an order is
  // put first (every piece of orders is cut elsewhere); the currency changes.
  const next = {
    products: [product(1), product(2), product(3, 'Renamed'), product(4), product(5)],
    settings: { currency: 'USD', shop: { name: 'Corner' } },
    operations: { orders: [{ id: 0 }, { id: 1 }, { id: 2 }, { id: 3 }], counts: [] },
  };

  it('takes again what the same bytes at the same place were parsed into, parses the rest, and leaves the shown answer as it was', () => {
    const before = assemble(piecesOf(shown), null, true);
    const old = before.value as typeof shown;
    const after = assemble(piecesOf(next), before.parsed);
    const now = after.value as typeof next;
    expect(now).toEqual(next);
    expect(JSON.stringify(now)).toBe(JSON.stringify(next));
    expect(old).toEqual(shown);
    expect(now.products.map((row, at) => row === old.products[at])).toEqual([true, true, false, false, true]);
    expect([now.settings.shop === old.settings.shop, now.operations.orders.some((row) => old.operations.orders.includes(row))]).toEqual([true, false]);
    // Lists are the new answer's own, whatever rows they share.
    expect(now.products === old.products || now.operations.orders === old.operations.orders).toBe(false);

    // An answer read with nothing known, or whose pieces start over, takes nothing again.
    const fresh: [SnapshotPiece[], ParsedPieces | null][] = [
      [piecesOf(shown), null],
      [[...piecesOf(shown), START_OVER, ...piecesOf(shown)], before.parsed],
    ];
    for (const [pieces, earlier] of fresh) {
      const again = assemble(pieces, earlier).value as typeof shown;
      expect(again).toEqual(shown);
      expect(again.products.some((row) => old.products.includes(row))).toBe(false);
    }
    // Sums at the end that are not one for each piece of bytes are not taken.
    const unsure = new SnapshotAssembly();
    for (const piece of piecesOf(shown)) unsure.add(piece);
    unsure.addSums([...piecesOf(shown).flatMap((piece) => (pieceBytes(piece) === null ? [] : [sumOf(piece) ?? null])), 'one more']);
    const again = assemble(piecesOf(shown), unsure.parsed).value as typeof shown;
    expect(again.products.some((row) => (unsure.value as typeof shown).products.includes(row))).toBe(false);
  });
});

describe('bytes given back once read', () => {
  it('gives back only a buffer the bytes are the whole of, and never fails where the web view will not give it up', () => {
    const whole = new Uint8Array([1, 2, 3]);
    const shared = new Uint8Array(8);
    const watch = watchGivenBack();
    try {
      for (const view of [shared.subarray(0, 4), shared.subarray(4), whole]) giveBack(view);
      expect(watch.given.length === 1 && watch.given[0] === whole.buffer).toBe(true);
      expect([...shared]).toEqual(new Array(8).fill(0));
    } finally {
      watch.restore();
    }
    const refusing = watchGivenBack({ refuse: true });
    try {
      expect(() => giveBack(whole)).not.toThrow();
      expect(refusing.given.length === 1 && refusing.given[0] === whole.buffer).toBe(true);
    } finally {
      refusing.restore();
    }
  });
});
