import { describe, expect, it, vi } from 'vitest';
import { columnBuffers, MovementColumnsBuilder } from './movementColumns';
import { MovementLedger } from './movementLedger';
import { MORE, MovementListReader, UNREAD } from './movementListReader';

// A movement in the service's own text: members in the order it writes them.
const serviceRow = (id: number, name = `Product ${id % 4}`, time = '2026-12-15T18:59:01.051Z') =>
  `{"adjustment_code":${id % 3 === 0 ? '"DAMAGE"' : 'null'},"created_at":"${time}","id":${id},"location":"Store ${id % 2}","name":"${name}","quantity":${id - 3},"reason":"GRN-${id}","sku":"SKU-${id % 4}"}`;

const MEMBERS = ['id', 'name', 'sku', 'quantity', 'reason', 'created_at', 'location', 'adjustment_code'] as const;

// Reads a list's items (the text after its "[") cut every `size` bytes; the
// ledger as the main thread takes it from the worker, or UNREAD once the
// reader refused the text.
function readList(items: Uint8Array, size: number): MovementLedger | typeof UNREAD {
  const builder = new MovementColumnsBuilder();
  const reader = new MovementListReader(builder);
  for (let at = 0; at < items.length; at += size) {
    const part = items.subarray(at, at + size);
    const end = reader.push(part);
    if (end === UNREAD) return UNREAD;
    if (end !== MORE) {
      // The list ends in this part, at its last byte here.
      expect(at + end).toBe(items.length);
      const columns = builder.finish();
      return MovementLedger.fromColumns(structuredClone(columns, { transfer: columnBuffers(columns) }));
    }
  }
  throw new Error('the list did not end');
}

const encode = (text: string) => new TextEncoder().encode(text);
// The texts are found again by the FNV-1a hash of their bytes; these two
// have one hash and one length, so only their bytes tell them apart.
const fnv1a = (text: string) => [...encode(text)].reduce((hash, code) => Math.imul(hash ^ code, 16777619), 0x811c9dc5 | 0);
const SAME_HASH = ['Tea NDEQAA', 'Tea VBCAIA'] as const;
const CUTS = [1, 2, 3, 5, 7, 64, 100_000];

// Every member a page reads, for the rows JSON.parse gives, is the same
// value (Object.is for numbers: -0 is not 0) read from the bytes, however
// they are cut, and so is every other member; rows in the service's own
// form are read without JSON.parse.
function expectSameAsParse(items: Uint8Array, text: string, serviceForm = false) {
  const rows = JSON.parse(`[${text}`) as unknown[];
  const byRows = MovementLedger.fromRows(rows);
  for (const size of CUTS) {
    const parse = vi.spyOn(JSON, 'parse');
    const ledger = readList(items, size);
    if (serviceForm) expect(parse, `cut every ${size}`).not.toHaveBeenCalled();
    parse.mockRestore();
    if (ledger === UNREAD) throw new Error(`refused when cut every ${size} bytes`);
    expect(ledger.length).toBe(rows.length);
    rows.forEach((row, at) => {
      const read = ledger.row(at);
      if (row === null || typeof row !== 'object' || Array.isArray(row)) return expect(read).toEqual(row);
      // No member lost or added, whatever the row's members are.
      expect(Object.keys(read).sort(), `members of row ${at}, cut every ${size}`).toEqual(Object.keys(row).sort());
      for (const key of MEMBERS) expect(read[key], `${key} of row ${at}, cut every ${size}`).toEqual(byRows.row(at)[key]);
      expect(read, `row ${at}, cut every ${size}`).toEqual(row);
      expect(ledger.quantity(at)).toEqual(byRows.quantity(at));
      expect(ledger.time(at)).toEqual(byRows.time(at));
    });
    // A text read from its bytes and the same text read as a value are one.
    for (const key of ['name', 'sku', 'reason', 'location', 'adjustment_code'] as const) {
      const texts = ledger.distinctTexts(key);
      expect(new Set(texts), `${key}, cut every ${size}`).toEqual(new Set(byRows.distinctTexts(key)));
      expect(texts.length, `${key} without repeats, cut every ${size}`).toBe(new Set(texts).size);
    }
  }
}

describe('the movements list read from its bytes gives what JSON.parse gives', () => {
  // `bytes`: every row is in the service's form; `text`: some are not.
  it.each<[string, string, 'bytes' | 'text']>([
    ['rows as the service writes them', [1, 2, 3, 4, 5, 6].map((id) => serviceRow(id)).join(','), 'bytes'],
    ['rows of one moment, then of another', [serviceRow(1), serviceRow(2), serviceRow(3, 'x', '2026-12-15T18:59:02.000Z'), serviceRow(4, 'x', '2026-12-15T18:59:02.000Z')].join(','), 'bytes'],
    ['texts in two-, three- and four-byte characters (cut inside them too)', [serviceRow(1, 'Ünïcødé'), serviceRow(2, 'Adjust (DAMAGE) · ADJ-7 ☕'), serviceRow(3, '🚚🚚'), serviceRow(4, 'Ünïcødé')].join(','), 'bytes'],
    ['a byte order mark inside a text, and texts that differ only in it', [serviceRow(1, '\ufeffTea'), serviceRow(2, 'Tea'), serviceRow(3, '\ufeff')].join(','), 'bytes'],
    ['two texts of one hash and length, each read as itself', [serviceRow(1, SAME_HASH[0]), serviceRow(2, SAME_HASH[1]), serviceRow(3, SAME_HASH[0]), serviceRow(4, SAME_HASH[1])].join(','), 'bytes'],
    ['one text as its bytes and escaped, and texts in and out of the service\'s form', [serviceRow(1, 'Crème ☕'), serviceRow(2, 'Cr\\u00e8me \\u2615'), serviceRow(3, 'Crème ☕'), serviceRow(4, 'Tea\\n')].join(','), 'text'],
    ['empty texts and a text of 100,000 characters', [serviceRow(1, ''), serviceRow(2, 'y'.repeat(100_000)), serviceRow(3, '')].join(','), 'bytes'],
    [
      'members in another order, and each row in its own',
      [
        '{"id":1,"name":"Tea","sku":"T","quantity":2,"reason":"Sale","created_at":"2026-01-02T03:04:05.678Z","location":"Main","adjustment_code":null}',
        serviceRow(2),
        '{"sku":"T","adjustment_code":"LOST","quantity":-2,"location":"Main","created_at":"2026-01-02T03:04:05.678Z","reason":"Sale","name":"Tea","id":3}',
      ].join(','),
      'bytes',
    ],
    [
      'escapes in texts and in member names',
      [
        serviceRow(1, 'a \\"quoted\\" name \\\\ with \\/ and \\n and \\u00e9 and \\ud83d\\ude9a'),
        serviceRow(2, '\\u0000'),
        '{"adjustment_code":null,"created_\\u0061t":"2026-01-02T03:04:05.678Z","id":3,"location":"Main","name":"Tea","quantity":1,"reason":"Sale","sku":"T"}',
      ].join(','),
      'text',
    ],
    [
      'numbers of every JSON form',
      ['0', '-0', '7', '-7', '1.5', '-1.25e-2', '1e3', '1E+3', '2e-0', '0.1', '123456789012345', '-999999999999999', '1234567890123456', '12345678901234567890', '1e400', '-1e400', '5e-324']
        .map((number, at) => serviceRow(at).replace(/"id":-?\d+/, `"id":${number}`).replace(/"quantity":-?\d+/, `"quantity":${number}`))
        .join(','),
      'text',
    ],
    ['ids and quantities that are not numbers', [serviceRow(1).replace('"id":1', '"id":"1"'), serviceRow(2).replace('"quantity":-1', '"quantity":null'), serviceRow(3).replace('"quantity":0', '"quantity":true')].join(','), 'text'],
    [
      'times in other forms, or not texts',
      ['2026-01-02 03:04:05', '+010000-01-01T00:00:00.000Z', '2026-02-29T00:00:00.000Z', '2026-01-02T03:04:05.678Zx', '']
        .map((time, at) => serviceRow(at, 'Tea', time))
        .concat(serviceRow(9).replace(/"created_at":"[^"]*"/, '"created_at":null'))
        .join(','),
      'text',
    ],
    [
      'texts that are not texts, a member missing, one named twice, one unknown',
      [
        serviceRow(1).replace('"name":"Product 1"', '"name":12'),
        serviceRow(2).replace('"adjustment_code":null,', ''),
        serviceRow(3).replace('"sku":"SKU-3"', '"sku":"SKU-3","sku":"again"'),
        serviceRow(4).replace('"id":4', '"id":4,"note":"x"'),
        serviceRow(5).replace('"location":"Store 1"', '"location":null'),
      ].join(','),
      'text',
    ],
    [
      'whole numbers as the service writes them past a double\'s exact range, and its fractions and exponents',
      ['9007199254740993', '-9223372036854775808', '9223372036854775807', '1.0', '-0.0', '1e+300', '-1.5e-07', '2.5E-5', '0.000001']
        .map((number, at) => serviceRow(at).replace(/"id":-?\d+/, `"id":${number}`).replace(/"quantity":-?\d+/, `"quantity":${number}`))
        .join(','),
      'text',
    ],
    [
      'member names that begin or end as a movement\'s do, beside its own or for them',
      [
        serviceRow(1).replace('"id":1', '"id":1,"idx":2'),
        serviceRow(2).replace('"sku":', '"sku_":"x","sku":'),
        serviceRow(3).replace('"name":', '"nam":'),
        serviceRow(4).replace('"reason":', '"areason":"y","reason":'),
        serviceRow(5).replace('"created_at":', '"created_a":"2026-12-15T18:59:01.051Z","created_at":'),
      ].join(','),
      'text',
    ],
    [
      'nested values in a movement\'s members and in an extra member',
      [
        serviceRow(1).replace('"reason":"GRN-1"', '"reason":{"a":[1,{"b":"}],"}]}'),
        serviceRow(2).replace('"quantity":-1', '"quantity":[1,[2]]'),
        serviceRow(3).replace('"sku":"SKU-3"', '"sku":"SKU-3","extra":{"x":[1,"]",{"y":null}],"z":"\\""}'),
        serviceRow(4),
      ].join(','),
      'text',
    ],
    [
      'a time like the last one but for a byte, after it, and the last one again',
      [serviceRow(1), serviceRow(2, 'x', '2026-12-15T18:59:01.052Z'), serviceRow(3, 'x', '2026-12-15T18:59:01.052Z'), serviceRow(4)].join(','),
      'bytes',
    ],
    ['whitespace inside rows and between items', ` ${serviceRow(1).replace(/,"/g, ' ,\n"').replace(/:/g, ' : ')} ,\t${serviceRow(2)}\r\n,${serviceRow(3)} `, 'text'],
    ['items that are not movements', ['null', '3', '"a text with ] and , and }"', '[1,[2,{"three":"]"}]]', '{}', '{"id":1}', serviceRow(4)].join(','), 'text'],
    ['no movements', '', 'bytes'],
    ['no movements, in whitespace', ' \n ', 'bytes'],
  ])('%s', (_name, items, way) => {
    expectSameAsParse(encode(`${items}]`), `${items}]`, way === 'bytes');
  });

  it('the texts of one hash and length are that indeed', () => {
    expect(SAME_HASH[0].length).toBe(SAME_HASH[1].length);
    expect(fnv1a(SAME_HASH[0])).toBe(fnv1a(SAME_HASH[1]));
  });

  it('reads every character at the edges of UTF-8\'s forms, and bytes that are not UTF-8, as the decoder of the whole answer does', () => {
    const [before, after] = serviceRow(1, '@').split('@') as [string, string];
    const edges = ['\u0080', '\u07ff', '\u0800', '\ud7ff', '\ue000', '\uffff', '\u{10000}', '\u{10ffff}', 'a\u00e9b\u4e2dc\u{1f69a}d'];
    const broken = [
      [0xff], [0xc3], [0xc0, 0x80], [0xc1, 0xbf], [0xe0, 0x80, 0x80], [0xe0, 0x9f, 0xbf], [0xed, 0xa0, 0x80], [0xed, 0xbf, 0xbf], [0xe2, 0x82],
      [0xf0, 0x80, 0x80, 0x80], [0xf0, 0x8f, 0xbf, 0xbf], [0xf4, 0x90, 0x80, 0x80], [0xf5, 0x80, 0x80, 0x80], [0xf0, 0x9f, 0x9a], [0x80], [0xc3, 0xa9, 0xa9],
    ];
    for (const bytes of [...edges.map((text) => [...encode(text)]), ...broken, [0xc3, 0xa9, ...encode(' ok ')]]) {
      const items = new Uint8Array([...encode(`${before}`), ...bytes, ...encode(`${after},${serviceRow(2)}]`)]);
      expectSameAsParse(items, new TextDecoder().decode(items));
    }
  });

  it('a member name without its closing quote is never a movement\'s: its string goes on to the end', () => {
    const items = encode(`${serviceRow(1).replace('"id":1', '"id :1')},${serviceRow(2)}]`);
    for (const size of CUTS) expect(() => readList(items, size)).toThrow('the list did not end');
  });

  it.each<[string, string]>([
    ['a number with a leading zero', serviceRow(1).replace('"id":1', '"id":01')],
    ['a sign alone', serviceRow(1).replace('"id":1', '"id":-')],
    ['a number with a plus sign', serviceRow(1).replace('"id":1', '"id":+1')],
    ['a fraction without digits', serviceRow(1).replace('"id":1', '"id":1.')],
    ['a control character in a text', serviceRow(1, 'tab\there')],
    ['a member name without quotes', serviceRow(1).replace('"id":1', 'id:1')],
    ['a literal that is not JSON', serviceRow(1).replace('"adjustment_code":null', '"adjustment_code":nul')],
    ['an empty item', `${serviceRow(1)},,${serviceRow(2)}`],
    ['an empty first item', `,${serviceRow(2)}`],
    ['a trailing comma', `${serviceRow(1)},`],
    ['a stray brace', `${serviceRow(1)}},${serviceRow(2)}`],
    ['text between items', `${serviceRow(1)} x ,${serviceRow(2)}`],
    ['a line separator as the only item', '\u2028'],
    ['a byte order mark before an item', `\ufeff${serviceRow(1)}`],
    ['a single-quoted text', serviceRow(1).replace('"Store 1"', "'Store 1'")],
    ['a time of control characters in the first row', serviceRow(1, 'Tea', '\u0000'.repeat(24))],
    ['a time of control characters after a time', `${serviceRow(1)},${serviceRow(2, 'Tea', '\u0000'.repeat(24))}`],
    ...['.5', '1e', '1e+', '--1', '0x10', 'Infinity', 'NaN', '1_000'].map((number): [string, string] => [`the number ${number}`, serviceRow(1).replace('"id":1', `"id":${number}`)]),
  ])('%s: refused, so the answer is read whole', (_name, items) => {
    for (const size of CUTS) expect(readList(encode(`${items}]`), size)).toBe(UNREAD);
  });
});
