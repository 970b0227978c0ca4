import { describe, expect, it } from 'vitest';
import { MovementColumnsBuilder, movementColumns, movementTime, serviceTime } from './movementColumns';
import { MovementLedger } from './movementLedger';

const sale = {
  id: 7, name: 'Ceylon Tea ☕', sku: 'TEA-1', quantity: -5, reason: 'Sale', created_at: '2026-01-02T03:04:05.678Z', location: 'Main', adjustment_code: null,
};

describe('the columns keep a movement as numbers and dictionary places where it fits', () => {
  it('keeps a movement whole only when it does not fit the compact form', () => {
    const columns = movementColumns([
      sale, { ...sale, created_at: 'today' }, { ...sale, quantity: '1' }, { ...sale, name: 12 }, { ...sale, sku: 'broken \uD83D' }, sale, { ...sale, name: null },
    ]);
    expect(columns.whole.map(([at]) => at)).toEqual([1, 2, 3, 4]);
    // Repeated texts are stored once, as their UTF-8 bytes, and null once.
    const { text, ends } = columns.dictionary;
    expect(text).toBe('Ceylon Tea ☕TEA-1SaleMain');
    expect([...ends]).toEqual([12, 17, 21, 25, -26]);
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
