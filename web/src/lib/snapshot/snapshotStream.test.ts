import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MovementLedger } from './movementLedger';
import { digestOfAnswer } from '@/testing/answerDigest';
import { watchGivenBack } from '@/testing/givenBack';
import { COMMA } from './jsonText';
import {
  ANSWER_GONE,
  READ_WHOLE,
  type SnapshotPiece,
} from './snapshotAnswer';
import { SnapshotAssembly } from './snapshotAssembly';
import { AnswerParts, HEAD_BYTES, MovementSplitter, prepareMovementColumns, readSnapshotStream } from './snapshotStream';

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');
const movement = (id: number, extra: Record<string, unknown> = {}) => ({
  id, name: `Tea ${id % 3}`, sku: `T${id % 3}`, quantity: id - 4, reason: 'Sale', created_at: new Date(Date.UTC(2026, 0, 1, id)).toISOString(),
  location: 'Main', adjustment_code: id === 2 ? 'DAMAGED' : null, ...extra,
});
const snapshotText = (movements: unknown[], products: unknown[] = [{ id: 1, name: 'Tea' }]) =>
  JSON.stringify({ movements, operations: { balances: [{ product: 1, location: 1, on_hand: 3, reserved: 0 }], orders: [] }, products });

// The value the splitter gives, its movements read back as rows, or null,
// for the answer's UTF-8 bytes cut every `size` bytes (inside a character
// too).
function split(text: string | Uint8Array, size: number): unknown {
  // Members that went out as the pieces of their text (a member being cut
  // goes out in several), put together.
  const sentAsText = new Map<string, SnapshotAssembly>();
  const splitter = new MovementSplitter((member) => {
    if (!('pieces' in member)) return;
    const assembly = sentAsText.get(member.name) ?? new SnapshotAssembly();
    sentAsText.set(member.name, assembly);
    for (const piece of member.pieces) assembly.add(structuredClone(piece));
  });
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  // Each part is written over once given: the splitter keeps no view of
  // one (a held answer's parts are given back as soon as they are read).
  for (let at = 0; at < bytes.length; at += size) {
    const part = bytes.slice(at, at + size);
    splitter.push(part);
    part.fill(COMMA);
  }
  const found = splitter.finish();
  if (found === null) return null;
  let holder = found.value as Record<string, unknown>;
  for (const name of found.path.slice(0, -1)) holder = holder[name] as Record<string, unknown>;
  holder[found.path[found.path.length - 1] as string] = MovementLedger.fromColumns(found.movements).rows();
  for (const [name, assembly] of sentAsText) {
    const value = (assembly.value as Record<string, unknown>)[name];
    Object.defineProperty(holder, name, { value, writable: true, enumerable: true, configurable: true });
  }
  return found.value;
}

// The names of the members of a value, with theirs, in order, down to the
// lists (the movements' own rows are compared apart).
const memberOrder = (value: unknown): unknown =>
  value !== null && typeof value === 'object' && !Array.isArray(value)
    ? Object.keys(value).map((name) => [name, name === 'movements' ? null : memberOrder((value as Record<string, unknown>)[name])])
    : null;

describe('the movements read while the answer arrives', () => {
  const awkward = [
    movement(1, { name: 'a "quoted" [name], {with} brackets, and commas' }),
    movement(2, { reason: 'back\\slash\\', sku: '\\"' }),
    { id: 3, nested: [{ deep: [1, [2, { three: ']' }]] }], created_at: 'yesterday' },
    [1, 2, 3],
    'a text with ] and , and }',
    null,
    movement(4, { location: 'Ünïcødé 🚚 ☕' }),
  ];
  it.each<[string, string]>([
    ['the desktop\'s answer', snapshotText([movement(1), movement(2), movement(3)])],
    ['the relay\'s envelope', JSON.stringify({ data: JSON.parse(snapshotText([movement(5), movement(6)])) })],
    ['items with quotes, escapes, brackets and commas in their texts, nested lists, other values', snapshotText(awkward)],
    ['an empty list', snapshotText([])],
    ['whitespace between the items', '{"movements":[ {"id":1} ,\n\t{"id":2}\r\n ] ,"products":[]}'],
    ['a list of one', snapshotText([movement(9)])],
    ['a line end after the answer', `${snapshotText([movement(1)])}\n`],
    [
      'members after the list of every kind, with commas, brackets and quotes in their texts',
      `{"movements":[{"id":1}],"b":"a, \\"quoted\\" } text ],","__proto__":{"x":[1,{"y":"}"}]},"7":[1,{"y":[]}],"a":null,"z":{},"n":-0.5e3}`,
    ],
    ['whitespace around the members after the list', '{"movements":[{"id":1}] ,\n "products" : [ {"id":2} ] ,\t"x" : 1 \r\n}'],
    ['the relay\'s envelope with members after its data', '{"data":{"movements":[{"id":1}],"operations":{"orders":[]},"products":[]},"note":"x, y"}'],
    ['characters of several bytes in the members after the list', '{"movements":[{"id":1}],"operations":{"orders":[{"note":"Ünïcødé 🚚 ☕"}],"€":"½"},"products":[{"name":"Grüner Tee 🍵"}],"ß":"ø"}'],
    ['a member cut under a name of several bytes, then members read whole', '{"movements":[{"id":1}],"Grüße €":[{"n":"é"}],"ß€":"ø","🍵":{"a":["ü"]},"z":"☕"}'],
  ])('%s: the same as JSON.parse, however the text is cut', (_name, text) => {
    for (const size of [1, 2, 3, 7, 64, text.length]) {
      expect(split(text, size)).toEqual(JSON.parse(text));
      expect(memberOrder(split(text, size))).toEqual(memberOrder(JSON.parse(text)));
    }
  });

  it.each([0, 1, 3, 5000])('columns made ahead for %i movements read the next answer alike, once', (prepared) => {
    const text = snapshotText([movement(1), movement(2), movement(3)]);
    prepareMovementColumns(prepared);
    expect(split(text, 7)).toEqual(JSON.parse(text));
    // The next answer has columns of its own.
    expect(split(snapshotText([movement(4)]), 7)).toEqual(JSON.parse(snapshotText([movement(4)])));
    expect(split(text, 7)).toEqual(JSON.parse(text));
  });

  it('bytes that are not UTF-8 in the members after the list read as a decoder of the whole text reads them, however they are cut', () => {
    const encode = (text: string) => [...new TextEncoder().encode(text)];
    // A lead byte with no continuation, a sequence cut short by a quote, a
    // stray continuation byte.
    const bytes = new Uint8Array([
      ...encode('{"movements":[{"id":1}],"operations":{"orders":[{"note":"a'), 0xc3, ...encode('b"},{"note":"'), 0xe2, 0x82,
      ...encode('"}]},"products":[{"name":"'), 0x80, ...encode('x"}]}'),
    ]);
    const expected = JSON.parse(new TextDecoder().decode(bytes));
    for (const size of [1, 2, 3, 7, bytes.length]) expect(split(bytes, size)).toEqual(expected);
  });

  it.each<[string, string]>([
    ['another opening', '{"products":[],"movements":[]}'],
    ['movements that are not a list', '{"movements":{"a":1}}'],
    ['a list that never ends', '{"movements":[{"id":1},{"id":2}'],
    ['a stray brace in the list', '{"movements":[{"id":1}},{"id":2}]}'],
    ['an empty item', '{"movements":[{"id":1},,{"id":2}],"products":[]}'],
    ['an empty first item', '{"movements":[,{"id":2}],"products":[]}'],
    ['a trailing comma', '{"movements":[{"id":1},],"products":[]}'],
    ['an item that is not JSON', '{"movements":[{"id":1},{id:2}],"products":[]}'],
    ['a list of only a line separator', '{"movements":[\u2028],"products":[]}'],
    ['text after the answer', `${snapshotText([movement(1)])}x`],
    ['a second "movements" member (JSON.parse keeps the last)', '{"movements":[{"id":1}],"products":[],"movements":[{"id":2}]}'],
    ['a second one behind an escape', '{"movements":[{"id":1}],"mov\\u0065ments":[{"id":2}]}'],
    ['a second one whose value is the number 0', '{"movements":[{"id":1}],"movements":0}'],
    ['a second one of value 0 behind an escape', '{"movements":[{"id":1}],"\\u006dovements":0}'],
    ['a second "data" member of the envelope', '{"data":{"movements":[{"id":1}]},"data":{"movements":[]}}'],
    ['a member after the list named twice (JSON.parse keeps its first place, its last value)', '{"movements":[],"products":[1],"products":[2],"x":0}'],
    ['a member named again as the last one', '{"movements":[],"a":1,"b":2,"a":3}'],
    ['a member named again behind an escape', '{"movements":[],"a":1,"\\u0061":2,"b":3}'],
    ['an empty member after the list', '{"movements":[],"a":1,,"b":2}'],
    ['a member that is not JSON after the list', '{"movements":[],"a":x,"b":2}'],
    ['text between the list and its comma', '{"movements":[]x,"b":2}'],
  ])('%s: left to a reading of the whole text', (_name, text) => {
    for (const size of [1, 5, text.length]) expect(split(text, size)).toBeNull();
  });
});

// An answer that arrives in chunks of `size` bytes.
const streamed = (text: string, size: number, init: ResponseInit = { headers: { 'Content-Type': 'application/json' } }) => {
  const bytes = new TextEncoder().encode(text);
  let at = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(at, (at += size)));
    },
  });
  return new Response(body, init);
};

// Reads `response` as the page hands it over (a relay's answer, a held
// answer's socket); the pieces put together again (the
// movements as rows), or the failure's text.
async function read(response: Response, source: Parameters<typeof readSnapshotStream>[0], known: string | null, knownHead: Uint8Array | null = null) {
  const parse = vi.spyOn(JSON, 'parse');
  const assembly = new SnapshotAssembly();
  const pieces: SnapshotPiece[] = [];
  try {
    const outcome = await readSnapshotStream(
      source,
      known,
      knownHead,
      (piece) => {
        pieces.push(piece);
        assembly.add(structuredClone(piece));
      },
      0,
      async () => response,
    );
    const value = assembly.value as Record<string, unknown> | undefined;
    if (value && value.movements instanceof MovementLedger) value.movements = value.movements.rows();
    const parsed = parse.mock.calls.length > 0;
    // The whole answer's text parsed at once, rather than read as it came.
    const wholeParsed = parse.mock.calls.some(([text]) => /^\{"(data|movements)":/.test(String(text)) && !/^\{"(data":\{")?movements":0/.test(String(text)));
    return { ...outcome, value, pieces: pieces.length, parsed, wholeParsed };
  } catch (failure) {
    return { failure: failure instanceof Error ? failure.message : String(failure) };
  }
}

afterEach(() => vi.restoreAllMocks());
afterEach(() => vi.unstubAllGlobals());

describe('a snapshot answer read as it arrives', () => {
  const movements = Array.from({ length: 30 }, (_, id) => movement(30 - id));
  const shown = snapshotText(movements.slice(1));
  const changed = snapshotText(movements);
  const lateChange = snapshotText(movements.slice(1), [{ id: 1, name: 'Green tea' }]);
  // The first movement's quantity changed: the first bytes differ, but only
  // some parts into the answer.
  const firstRowChange = snapshotText([{ ...movements[1], quantity: 999 }, ...movements.slice(2)]);
  const envelope = (text: string) => `{"data":${text}}`;
  const relay = { kind: 'relay', request: { url: '/api/inventory', method: 'POST', headers: {}, body: '{"command":"snapshot"}', cache: 'no-store', credentials: 'same-origin' } } as const;
  const held = (digest?: string) => ({ kind: 'held', url: 'ws://127.0.0.1:5/answer/a', digest }) as const;
  const headOf = (text: string) => new TextEncoder().encode(text).slice(0, HEAD_BYTES);
  const sized = (length: number | string): ResponseInit => ({ headers: { 'Content-Type': 'application/json', 'Content-Length': String(length) } });

  it.each<[string, () => Promise<Awaited<ReturnType<typeof read>>>, { unchanged: boolean; text: string; digestOf: string; told?: boolean; asArriving?: boolean } | { failure: string } | { error: string }]>([
    ['nothing shown yet', () => read(streamed(envelope(changed), 100), relay, null), { unchanged: false, text: changed, digestOf: envelope(changed), asArriving: true }],
    ['the same bytes: unchanged, nothing parsed', () => read(streamed(envelope(shown), 100), relay, digestOfAnswer(envelope(shown)), headOf(envelope(shown))), { unchanged: true, text: '', digestOf: envelope(shown) }],
    ['first bytes that differ from the shown answer\'s', () => read(streamed(envelope(changed), 64), relay, digestOfAnswer(envelope(shown)), headOf(envelope(shown))), { unchanged: false, text: changed, digestOf: envelope(changed), asArriving: true }],
    ['first bytes that differ only some parts in', () => read(streamed(envelope(firstRowChange), 16), relay, digestOfAnswer(envelope(shown)), headOf(envelope(shown))), { unchanged: false, text: firstRowChange, digestOf: envelope(firstRowChange), asArriving: true }],
    ['a change after the first bytes', () => read(streamed(envelope(lateChange), 64), relay, digestOfAnswer(envelope(shown)), headOf(envelope(shown)).slice(0, 200)), { unchanged: false, text: lateChange, digestOf: envelope(lateChange) }],
    ['no first bytes kept of the shown answer', () => read(streamed(envelope(changed), 1000), relay, digestOfAnswer(envelope(shown))), { unchanged: false, text: changed, digestOf: envelope(changed) }],
    ['a shorter answer than the kept first bytes', () => read(streamed(envelope('{"movements":[]}'), 7), relay, digestOfAnswer(envelope(shown)), headOf(envelope(shown))), { unchanged: false, text: '{"movements":[]}', digestOf: envelope('{"movements":[]}') }],
    ['an answer of another shape', () => read(streamed(envelope('{"products":[],"movements":[]}'), 5), relay, null), { unchanged: false, text: '{"products":[],"movements":[]}', digestOf: envelope('{"products":[],"movements":[]}') }],
    ['the desktop\'s held answer with the digest the shell told', () => read(streamed(changed, 100), held(sha256(changed)), sha256(shown)), { unchanged: false, text: changed, digestOf: changed, told: true }],
    ['the desktop\'s held answer without a told digest', () => read(streamed(changed, 100), held(), null), { unchanged: false, text: changed, digestOf: changed }],
    ['a failure status, even with the shown bytes', () => read(streamed(envelope(shown), 100, { status: 500, headers: { 'Content-Type': 'application/json' } }), relay, digestOfAnswer(envelope(shown))), { unchanged: false, text: shown, digestOf: envelope(shown) }],
    ['an error envelope: its error given to the request layer', () => read(streamed('{"error":"AUTH_REQUIRED"}', 4), relay, null), { error: 'AUTH_REQUIRED' }],
    ['an error beside the data', () => read(streamed(`{"data":${changed},"error":"BUSY"}`, 64), relay, null), { error: 'BUSY' }],
    ['a held answer that is gone', () => read(new Response('', { status: 404 }), held(), null), { failure: ANSWER_GONE }],
    ['a length header shorter than the answer', () => read(streamed(envelope(changed), 64, sized(10)), relay, null), { unchanged: false, text: changed, digestOf: envelope(changed) }],
    ['a length header longer than the answer', () => read(streamed(envelope(changed), 64, sized(1 << 20)), relay, null), { unchanged: false, text: changed, digestOf: envelope(changed) }],
    ['a length header that is not a length', () => read(streamed(envelope(shown), 100, sized('12, 12')), relay, digestOfAnswer(envelope(shown)), headOf(envelope(shown))), { unchanged: true, text: '', digestOf: envelope(shown) }],
    ['the shown bytes with their own length header', () => read(streamed(envelope(shown), 100, sized(new TextEncoder().encode(envelope(shown)).length)), relay, digestOfAnswer(envelope(shown)), headOf(envelope(shown))), { unchanged: true, text: '', digestOf: envelope(shown) }],
  ])('%s', async (_name, reading, expected) => {
    const outcome = await reading();
    if ('failure' in expected) return expect(outcome).toEqual(expected);
    if ('error' in expected) return expect(outcome).toMatchObject({ unchanged: false, relay: { ok: true, json: true, error: expected.error } });
    if ('relay' in outcome) expect(outcome.relay).toEqual({ ok: !_name.startsWith('a failure status'), json: true });
    const digest = expected.told ? sha256(expected.digestOf) : digestOfAnswer(expected.digestOf);
    expect(outcome).toMatchObject({ unchanged: expected.unchanged, digest, parsed: !expected.unchanged });
    expect('head' in outcome && outcome.head).toEqual(headOf(expected.digestOf));
    if (expected.asArriving) expect('wholeParsed' in outcome && outcome.wholeParsed).toBe(false);
    if (expected.unchanged) return expect(outcome).toMatchObject({ pieces: 0, value: undefined });
    expect('value' in outcome && outcome.value).toEqual(JSON.parse(expected.text));
    expect(JSON.stringify('value' in outcome && outcome.value)).toBe(JSON.stringify(JSON.parse(expected.text)));
  });

  // Reads `text` arriving `size` bytes at a time; each piece with how many
  // parts of the answer had arrived when it went out.
  async function readInParts(text: string, size: number) {
    const bytes = new TextEncoder().encode(text);
    const parts = Math.ceil(bytes.length / size);
    let arrived = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (arrived === parts) return controller.close();
        controller.enqueue(bytes.slice(arrived * size, (arrived += 1) * size));
      },
    });
    const answer = new Response(body, { headers: { 'Content-Type': 'application/json' } });
    const assembly = new SnapshotAssembly();
    const sent: { path: string; arrived: number; asText: boolean }[] = [];
    const post = (piece: SnapshotPiece) => {
      sent.push({ path: piece.path.join('.'), arrived, asText: 'listBytes' in piece || 'valueBytes' in piece || ('items' in piece && piece.items.length === 0) });
      assembly.add(structuredClone(piece));
    };
    await readSnapshotStream(relay, null, null, post, 0, async () => answer);
    const value = assembly.value as Record<string, unknown>;
    if (value.movements instanceof MovementLedger) value.movements = value.movements.rows();
    return { sent, parts, value };
  }

  it('hands each member over as soon as it is read, before the last byte', async () => {
    const products = Array.from({ length: 50 }, (_, id) => ({ id, name: `Tea ${id}` }));
    const text = `{"data":${snapshotText(movements, products)}}`;
    const { sent, parts, value } = await readInParts(text, 64);
    const arrivedAt = (path: string) => sent.find((piece) => piece.path === path)?.arrived ?? Infinity;
    // The products close the answer: only they are left at its end.
    expect(arrivedAt('movements')).toBeLessThan(parts - 10);
    expect(arrivedAt('operations.balances')).toBeLessThan(parts - 10);
    expect(arrivedAt('operations.orders')).toBeLessThan(parts - 10);
    expect(arrivedAt('products')).toBe(parts);
    // The sections' rows go as their text (an empty list as it is), the
    // last section's too.
    expect(sent.filter((piece) => piece.path !== 'movements').every((piece) => piece.asText)).toBe(true);
    expect(value).toEqual(JSON.parse(text).data);
    expect(JSON.stringify(value)).toBe(JSON.stringify(JSON.parse(text).data));
  });

  it('hands a long section over in pieces while its last rows are still on their way', async () => {
    const products = Array.from({ length: 4500 }, (_, id) => ({ id, name: `Tea ${id}` }));
    const text = `{"data":${snapshotText(movements, products)}}`;
    const { sent, parts, value } = await readInParts(text, 256);
    const arrivals = sent.filter((piece) => piece.path === 'products').map((piece) => piece.arrived);
    expect(arrivals).toHaveLength(3);
    // The last 500 rows, of about 28 bytes, are some 55 parts of 256 bytes.
    expect(arrivals[0]).toBeLessThan(parts / 2);
    expect(arrivals[1]).toBeLessThan(parts - 40);
    expect(value).toEqual(JSON.parse(text).data);
  });

  it.each<[string, string]>([
    ['a member named again after it went out (JSON.parse keeps its first place, its last value)', `{"movements":[${JSON.stringify(movement(1))}],"products":[{"id":1}],"operations":{"orders":[]},"x":1,"products":[{"id":2}]}`],
    ['text after the answer once everything went out', `${snapshotText(movements)} x`],
  ])('%s: what went out early is replaced by the whole reading, or the reading fails as JSON.parse does', async (_name, data) => {
    const text = `{"data":${data}}`;
    let expected: unknown;
    try {
      expected = JSON.parse(text).data;
    } catch (failure) {
      expected = failure;
    }
    const outcome = await readInParts(text, 16).catch((failure: unknown) => ({ failure }));
    if (expected instanceof SyntaxError) return expect('failure' in outcome && outcome.failure).toBeInstanceOf(SyntaxError);
    if (!('value' in outcome)) throw new Error('the reading failed');
    expect(outcome.sent.some((piece) => piece.arrived < outcome.parts)).toBe(true);
    expect(outcome.value).toEqual(expected);
    expect(JSON.stringify(outcome.value)).toBe(JSON.stringify(expected));
  });

  // A held answer read as it arrives keeps none but its first bytes: one
  // that needs a reading of its whole text fails with READ_WHOLE once that
  // is known, and the same answer asked for whole reads as JSON.parse does.
  it.each<[string, string, boolean]>([
    ['another opening', `{"products":[],"movements":${JSON.stringify(movements)}}`, true],
    ['an item of the list that is not JSON', `{"movements":[${JSON.stringify(movement(1))},{id:2},${JSON.stringify(movements)}]}`, true],
    ['a member after the list named twice', `{"movements":${JSON.stringify(movements)},"products":[1],"products":[2],"x":0}`, false],
    ['text after the answer', `${changed} x`, false],
  ])('a held answer that must be read whole: %s', async (_name, text, soon) => {
    let expected: unknown;
    try {
      expected = JSON.parse(text);
    } catch (failure) {
      expected = failure;
    }
    const size = 16;
    const parts = Math.ceil(new TextEncoder().encode(text).length / size);
    let pulled = 0;
    const counted = (response: Response) =>
      new Response(response.body?.pipeThrough(new TransformStream({ transform: (part, out) => void ((pulled += 1), out.enqueue(part)) })), response);
    expect(await read(counted(streamed(text, size)), held(sha256(text)), sha256(shown))).toEqual({ failure: READ_WHOLE });
    if (soon) expect(pulled).toBeLessThan(parts / 2);
    const whole = await read(streamed(text, size), { ...held(sha256(text)), whole: true }, sha256(shown));
    if (expected instanceof SyntaxError) return expect(whole).toMatchObject({ failure: expect.any(String) });
    expect(whole).toMatchObject({ unchanged: false, digest: sha256(text), value: expected });
  });

  it('a held answer read as it arrives keeps its first bytes, to tell the next one by', async () => {
    const many = Array.from({ length: 1500 }, (_, id) => movement(1500 - id));
    const text = snapshotText(many);
    expect(new TextEncoder().encode(text).length).toBeGreaterThan(3 * HEAD_BYTES);
    const outcome = await read(streamed(text, 1000), held(sha256(text)), sha256(shown));
    expect(outcome).toMatchObject({ unchanged: false, digest: sha256(text), head: headOf(text), wholeParsed: false });
    expect('value' in outcome && outcome.value).toEqual(JSON.parse(text));
  });

  it('a held answer read as it arrives gives back each part past its first bytes once it is read', async () => {
    const many = Array.from({ length: 1500 }, (_, id) => movement(1500 - id, { name: `Tea "${id}", [${id % 7}]` }));
    const text = snapshotText(many);
    const size = 1000;
    const watch = watchGivenBack();
    try {
      const outcome = await read(streamed(text, size), held(sha256(text)), sha256(shown));
      expect(outcome).toMatchObject({ unchanged: false, digest: sha256(text), head: headOf(text), wholeParsed: false });
      expect('value' in outcome && outcome.value).toEqual(JSON.parse(text));
      expect(watch.given.length).toBe(Math.ceil(new TextEncoder().encode(text).length / size) - Math.ceil(HEAD_BYTES / size));
      // A relay's answer is kept whole: it cannot be asked for again.
      watch.given.length = 0;
      expect(await read(streamed(envelope(text), size), relay, null)).toMatchObject({ unchanged: false, value: JSON.parse(text) });
      expect(watch.given).toEqual([]);
    } finally {
      watch.restore();
    }
  });

  it('a body that is not JSON fails with the parse error, cut anywhere', async () => {
    for (const text of ['<oops', '{"data":{"movements":[{"id":1},{id:2}]}}', '{"data":{"movements":[{"id":1}],"products":[}}']) {
      await expect(readSnapshotStream(relay, null, null, () => {}, 0, async () => streamed(text, 3))).rejects.toBeInstanceOf(SyntaxError);
    }
  });
});

describe('an answer\'s bytes kept as they arrive', () => {
  const answer = new TextEncoder().encode(`{"data":${snapshotText(Array.from({ length: 60 }, (_, id) => movement(id)))}}`);
  const bytesOf = (view: Uint8Array) => Buffer.from(view.buffer, view.byteOffset, view.length).toString('hex');
  it.each([1, 61, 1000, 4096, answer.length, answer.length + 1])('in parts of %i bytes', (size) => {
    const parts = new AnswerParts();
    const given: Uint8Array[] = [];
    for (let at = 0; at < answer.length; at += size) {
      const part = answer.slice(at, at + size);
      parts.add(part);
      parts.add(new Uint8Array(0));
      given.push(part);
    }
    expect(parts.length).toBe(answer.length);
    // The parts themselves, not copies of them.
    expect(parts.all.length === given.length && parts.all.every((part, place) => part === given[place])).toBe(true);
    expect(bytesOf(parts.joined())).toBe(bytesOf(answer));
    for (const count of [0, 1, 200, answer.length, answer.length + 10]) {
      const head = parts.head(count);
      expect(bytesOf(head)).toBe(bytesOf(answer.slice(0, count)));
      // The head is handed over by moving its buffer: it must be its own.
      expect([head.byteOffset, head.buffer.byteLength]).toEqual([0, Math.min(count, answer.length)]);
    }
  });

  it('an answer of nothing', () => {
    const parts = new AnswerParts();
    expect([parts.length, parts.joined().length, parts.head().length]).toEqual([0, 0, 0]);
  });
});
