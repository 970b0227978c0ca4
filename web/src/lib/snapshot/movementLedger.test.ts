import { describe, expect, it } from 'vitest';
import { dictionaryText, TextDictionary, MovementColumnsBuilder, MovementLedger, movementColumns, movementTime, serviceTime } from './movementLedger';

const sale = {
  id: 7, name: 'Ceylon Tea ☕', sku: 'TEA-1', quantity: -5, reason: 'Sale', created_at: '2026-01-02T03:04:05.678Z', location: 'Main', adjustment_code: null,
};

describe('the compact ledger reads every movement as the answer gave it', () => {
  it.each<[string, unknown[]]>([
    ['plain movements, a batch of one moment, an adjustment code', [sale, { ...sale, id: 8, quantity: 3 }, { ...sale, id: 9, adjustment_code: 'DAMAGED', quantity: 0 }]],
    ['numbers at their edges', [{ ...sale, id: Number.MAX_SAFE_INTEGER, quantity: -0 }, { ...sale, id: -1, quantity: 1e-7 }, { ...sale, quantity: 2 ** 40 }]],
    ['times the ISO form writes with a sign or at the epoch', [{ ...sale, created_at: '+010000-01-01T00:00:00.000Z' }, { ...sale, created_at: '1970-01-01T00:00:00.000Z' }]],
    ['times in another form', [{ ...sale, created_at: '2026-01-02 03:04:05' }, { ...sale, created_at: '2026-01-02T03:04:05Z' }, { ...sale, created_at: '' }, { ...sale, created_at: 5 }]],
    ['an id or quantity that is not a number', [{ ...sale, id: '7' }, { ...sale, quantity: '5' }, { ...sale, quantity: null }]],
    ['rows that are not movements', [null, 3, 'x', [sale], { id: 1 }]],
    ['texts of any kind', [{ ...sale, name: '', sku: 'a"b,c', reason: 'Ünïcødé 🚚', location: 'x'.repeat(10_000), adjustment_code: 'RETURN' }, { ...sale, name: 12, sku: null }]],
    ['a member more, a member missing, a member on the prototype\'s name', [{ ...sale, note: 'x' }, Object.fromEntries(Object.entries(sale).filter(([name]) => name !== 'sku')), JSON.parse(`{"__proto__":1,${JSON.stringify(sale).slice(1)}`)]],
    ['no movements', []],
    ['movements kept as they came among plain ones, with quantities at their edges', [
      { ...sale, quantity: -0 }, { ...sale, created_at: '2026-01-02T03:04:05Z', quantity: 0.1 }, { ...sale, quantity: 1.5 },
      { ...sale, created_at: '2026-01-02 03:04:05', quantity: -0 }, { ...sale, created_at: '+010000-01-01T00:00:00.000Z', quantity: Number.MAX_VALUE },
      { ...sale, created_at: '2026-01-02T03:04:05.678+01:00', quantity: -Number.MAX_VALUE }, { ...sale, quantity: 2 ** 53 + 2 },
      { ...sale, created_at: 'not a time', quantity: 5e-324 }, { ...sale, quantity: '3' }, { ...sale, quantity: -1e300 },
    ]],
  ])('%s', (_name, rows) => {
    const ledger = MovementLedger.fromRows(rows);
    expect(ledger.length).toBe(rows.length);
    // What a page reads of each: the row's members, its quantity and time.
    rows.forEach((row, at) => {
      const read = ledger.row(at);
      if (row === null || typeof row !== 'object' || Array.isArray(row)) return expect(read).toBe(row);
      expect(Object.keys(read).sort(), `members of row ${at}`).toEqual(Object.keys(row).sort());
      for (const key of Object.keys(sale)) expect(Object.is(read[key as keyof typeof read], (row as Record<string, unknown>)[key]), key).toBe(true);
      expect(Object.is(ledger.quantity(at), read.quantity)).toBe(true);
      expect(Object.is(ledger.time(at), Date.parse(read.created_at))).toBe(true);
    });
    expect(ledger.rows()).toEqual(rows.map((_, at) => ledger.row(at)));
    // Each text field's distinct texts, as the rows give them.
    const objects = rows.flatMap((_, at) => {
      const read: unknown = ledger.row(at);
      return read !== null && typeof read === 'object' && !Array.isArray(read) ? [read as Record<string, unknown>] : [];
    });
    for (const field of ['name', 'sku', 'reason', 'location', 'adjustment_code'] as const) {
      const texts = ledger.distinctTexts(field);
      expect(new Set(texts), field).toEqual(new Set(objects.map((row) => row[field])));
      expect(texts.length, `${field} without repeats`).toBe(new Set(texts).size);
    }
    // The same read at once: the lists, and by row the movements kept.
    const { length, times, quantities, kept } = ledger.amounts();
    expect(length).toBe(rows.length);
    expect(kept).toEqual([...kept].sort((a, b) => a - b));
    rows.forEach((row, at) => {
      if (kept.includes(at)) return;
      expect(Object.is(times[at], ledger.time(at)), `time of ${at}`).toBe(true);
      expect(Object.is(quantities[at], ledger.quantity(at)), `quantity of ${at}`).toBe(true);
      expect(Object.is(times[at], Date.parse((row as { created_at: string }).created_at))).toBe(true);
    });
  });

  it('keeps a movement whole only when it does not fit the compact form', () => {
    const columns = movementColumns([sale, { ...sale, created_at: 'today' }, { ...sale, quantity: '1' }, sale]);
    expect(columns.whole.map(([at]) => at)).toEqual([1, 2]);
    // Repeated texts are stored once.
    expect(columns.dictionary).toEqual(['Ceylon Tea ☕', 'TEA-1', 'Sale', 'Main', null]);
  });

  it('gives the same columns whatever number of movements it was sized for', () => {
    const rows = Array.from({ length: 3000 }, (_, id) => ({ ...sale, id, quantity: id % 7, location: `Shelf ${id % 5}` }));
    for (const expected of [0, 1, 2999, 3000, 50_000]) {
      const builder = new MovementColumnsBuilder(expected);
      for (let at = 0; at < rows.length; at += 700) builder.add(rows.slice(at, at + 700));
      const columns = builder.finish();
      expect([columns.length, columns.numbers[0]!.length, columns.texts.length], `sized for ${expected}`).toEqual([3000, 3000, 15000]);
      expect(MovementLedger.fromColumns(columns).rows()).toEqual(rows);
    }
  });

  it.each<[string, unknown[], boolean]>([
    ['texts and nulls', ['Tea', null, '', 'Ünïcødé 🚚', null, null, 'a"b,c', null], true],
    ['no texts at all', [], true],
    ['only nulls', [null, null], true],
    ['a byte-order mark at the start of a text', ['\uFEFFTea', '\uFEFF', 'x\uFEFF'], true],
    ['a value kept whole among them', ['Tea', 12], false],
    ['a record', [{ name: 'Tea' }], false],
    ['half of a surrogate pair', ['Tea', 'broken \uD83D'], false],
    ['the other half alone', ['\uDE9A broken'], false],
  ])('a dictionary of %s goes as bytes and reads back as it was, where it can', (_name, dictionary, packs) => {
    const packed = dictionaryText(dictionary);
    expect(packed !== null).toBe(packs);
    if (packed === null) return;
    const taken = new TextDictionary(structuredClone(packed));
    // Read out of order and twice: a text does not depend on which were read before it.
    const places = dictionary.map((_, place) => place).reverse();
    const read = new Array<unknown>(dictionary.length);
    for (const place of [...places, ...places]) read[place] = taken.at(place);
    expect(read).toEqual(dictionary);
    expect([taken.length, taken.at(dictionary.length), taken.at(-1)]).toEqual([dictionary.length, undefined, undefined]);
  });

  it('reads the same rows from a dictionary handed over as bytes', () => {
    const rows = [
      { ...sale, id: 1, adjustment_code: 'SHRINK' },
      { ...sale, id: 2, name: 'Crème brûlée 🍮', sku: '' },
      { ...sale, id: 3, reason: '\uFEFFImported' },
    ];
    const columns = movementColumns(rows);
    const packed = dictionaryText(columns.dictionary as unknown[]);
    expect(packed).not.toBeNull();
    const ledger = MovementLedger.fromColumns({ ...columns, dictionary: new TextDictionary(structuredClone(packed!)) });
    expect(ledger.rows()).toEqual(rows);
  });

  it('slices like a list', () => {
    const ledger = MovementLedger.fromRows([1, 2, 3, 4].map((id) => ({ ...sale, id })));
    expect(ledger.slice(1, 3).map((row) => row.id)).toEqual([2, 3]);
    expect(ledger.slice(-2, 99).map((row) => row.id)).toEqual([1, 2, 3, 4]);
    expect(ledger.slice(3, 1)).toEqual([]);
  });
});

// What the ledger must give for a time: Date.parse of a text that reads back
// to itself through toISOString, else NaN (the movement is kept whole).
const readsBack = (text: string) => {
  const time = Date.parse(text);
  return Number.isFinite(time) && new Date(time).toISOString() === text ? time : NaN;
};

describe('times in the service\'s form are read by arithmetic, others by the exact text', () => {
  it.each<[string, string, 'arithmetic' | 'text' | 'kept whole']>([
    ['the epoch', '1970-01-01T00:00:00.000Z', 'arithmetic'],
    ['a millisecond before the epoch', '1969-12-31T23:59:59.999Z', 'arithmetic'],
    ['the first and last four-digit years', '0000-01-01T00:00:00.000Z', 'arithmetic'],
    ['the last moment of year 9999', '9999-12-31T23:59:59.999Z', 'arithmetic'],
    ['a leap day', '2024-02-29T12:00:00.000Z', 'arithmetic'],
    ['a leap day of a year divisible by 400', '2000-02-29T23:59:59.999Z', 'arithmetic'],
    ['the leap day of year 0', '0000-02-29T00:00:00.000Z', 'arithmetic'],
    ['the day after a leap day', '2024-03-01T00:00:00.000Z', 'arithmetic'],
    ['the last day of a year', '2026-12-31T23:59:59.999Z', 'arithmetic'],
    ['no leap day in a year divisible by 100', '1900-02-29T00:00:00.000Z', 'kept whole'],
    ['no leap day in an ordinary year', '2026-02-29T00:00:00.000Z', 'kept whole'],
    ['a 31st in a month of 30 days', '2026-04-31T00:00:00.000Z', 'kept whole'],
    ['month 13', '2026-13-01T00:00:00.000Z', 'kept whole'],
    ['day 0', '2026-01-00T00:00:00.000Z', 'kept whole'],
    ['hour 24', '2026-01-01T24:00:00.000Z', 'kept whole'],
    ['second 60', '2026-01-01T23:59:60.000Z', 'kept whole'],
    ['an offset instead of Z', '2026-01-02T03:04:05.678+00:00', 'kept whole'],
    ['a lower-case z', '2026-01-02T03:04:05.678z', 'kept whole'],
    ['a space instead of T (SQLite\'s plain form)', '2026-01-02 03:04:05.678Z', 'kept whole'],
    ['no fraction', '2026-01-02T03:04:05Z', 'kept whole'],
    ['a fraction of one digit', '2026-01-02T03:04:05.6Z', 'kept whole'],
    ['a fraction of four digits', '2026-01-02T03:04:05.6789Z', 'kept whole'],
    ['a signed six-digit year as toISOString writes it', '+010000-01-01T00:00:00.000Z', 'text'],
    ['a year before year 0', '-000001-12-31T23:59:59.999Z', 'text'],
    ['digits of another script', '２０２６-01-02T03:04:05.678Z', 'kept whole'],
    ['a sign in a digit\'s place', '2026-0+-02T03:04:05.678Z', 'kept whole'],
    ['an empty text', '', 'kept whole'],
  ])('%s: %s', (_name, text, way) => {
    expect(Number.isNaN(serviceTime(text))).toBe(way !== 'arithmetic');
    expect(Object.is(movementTime(text), readsBack(text))).toBe(true);
    expect(Number.isNaN(movementTime(text))).toBe(way === 'kept whole');
    const ledger = MovementLedger.fromRows([{ ...sale, created_at: text }]);
    expect(Object.is(ledger.time(0), Date.parse(text))).toBe(true);
    expect(ledger.row(0).created_at).toBe(text);
  });

  it('agrees with Date.parse at every month\'s edges over four centuries and at random moments of years 0 to 9999', () => {
    const times: number[] = [];
    for (let year = 1900; year <= 2300; year += 1)
      for (let month = 0; month < 12; month += 1) times.push(Date.UTC(year, month, 1), Date.UTC(year, month + 1, 1) - 1);
    // A fixed sequence, the same every run.
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const first = Date.parse('0000-01-01T00:00:00.000Z');
    const last = Date.parse('9999-12-31T23:59:59.999Z');
    for (let n = 0; n < 20_000; n += 1) times.push(first + Math.floor(next() * (last - first)));
    const wrong = times.map((time) => new Date(time).toISOString()).filter((text) => !Object.is(serviceTime(text), Date.parse(text)));
    expect(wrong).toEqual([]);
  });
});
