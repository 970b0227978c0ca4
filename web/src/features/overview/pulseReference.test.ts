// The movement pulse against a plain reading of its rule: each movement's
// own local calendar date, looked up among the shown days. Seeded random
// ledgers in any order, with runs of equal times (a batch), times outside
// the period or in the future, and texts that are no time at all (kept as
// they came in the compact ledger). Runs
// under the zones scripts/test-page.sh gives the Overview's tests.
import { describe, expect, it } from 'vitest';
import { movements as ledgerOf } from '@/testing/fixtures';
import { MovementLedger } from '@/lib/snapshot';
import { keptPulse, movementPulse, movementPulseReading, pulseHolds } from './figures';

type Moved = { quantity: number; created_at: string };

function plainPulse(movements: Moved[], days: number, now: Date) {
  const key = (date: Date) => `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
  const buckets = Array.from({ length: days }, (_, i) => ({ day: new Date(now.getFullYear(), now.getMonth(), now.getDate() - (days - 1 - i)), in: 0, out: 0 }));
  for (const movement of movements) {
    const time = Date.parse(movement.created_at);
    if (Number.isNaN(time) || time > now.getTime()) continue;
    const bucket = buckets.find((one) => key(one.day) === key(new Date(time)));
    if (!bucket) continue;
    if (movement.quantity > 0) bucket.in += movement.quantity;
    else bucket.out -= movement.quantity;
  }
  return buckets;
}

function ledger(seed: number, now: Date): Moved[] {
  let state = seed;
  const next = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
  const movements: Moved[] = [];
  while (movements.length < 400) {
    const moment = new Date(now.getTime() - next() * 35 * 86_400_000 + next() * 2 * 86_400_000);
    // Some at the very first or last millisecond of a local day.
    const edge = next();
    if (edge < 0.1) moment.setHours(0, 0, 0, 0);
    else if (edge < 0.2) moment.setHours(23, 59, 59, 999);
    const time = moment.toISOString();
    const created = next() < 0.05 ? ['', 'not a time', '2026-13-40T99:00:00.000Z'][Math.floor(next() * 3)] ?? '' : time;
    // A batch: several movements of one moment in a row.
    for (let run = Math.floor(next() * 4) + 1; run > 0; run -= 1) movements.push({ quantity: Math.floor(next() * 21) - 10, created_at: created });
  }
  return movements;
}

const moments: [string, Date][] = [
    ['the morning after the spring change', new Date(2026, 2, 9, 7, 30)],
    ['the night of the autumn change', new Date(2026, 10, 1, 23, 45)],
    ['a minute after midnight', new Date(2026, 5, 15, 0, 1)],
    ['the end of a year', new Date(2026, 11, 31, 23, 59)],
];

describe('movement pulse, against each movement read by itself', () => {
  it.each<[string, Date]>(moments)('%s', (_name, now) => {
    for (const seed of [1, 2, 3]) {
      for (const days of [7, 30]) {
        const movements = ledger(seed * 7919 + days, now);
        expect(movementPulse(ledgerOf(movements), days, now)).toEqual(plainPulse(movements, days, now));
      }
    }
  });
});

describe('a pulse read once is kept for a later moment only while it is the same', () => {
  it.each<[string, Date]>(moments)('%s', (_name, now) => {
    const sameDate = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
    for (const seed of [1, 2, 3]) {
      for (const days of [7, 30]) {
        const rows = ledger(seed * 7919 + days, now);
        const movements = ledgerOf(rows);
        const reading = movementPulseReading(movements, days, now);
        const times = rows.map((row) => Date.parse(row.created_at)).filter((time) => time > now.getTime());
        // Moments a little and a lot later, and on each side of the next
        // movements dated later than now.
        const later = [1, 60_000, 3_600_000, 86_400_000, ...times.slice(0, 5).flatMap((time) => [time - now.getTime() - 1, time - now.getTime()])];
        for (const step of later) {
          const moment = new Date(now.getTime() + step);
          const unchanged = sameDate(now, moment) && !times.some((time) => time <= moment.getTime());
          expect(pulseHolds(reading, moment), `${days} days, ${step} ms later`).toBe(unchanged);
          if (unchanged) expect(movementPulse(movements, days, moment)).toEqual(reading.days);
        }
      }
    }
  });
});

// A ledger that fails any read of its movements once sealed.
function sealable(ledger: MovementLedger) {
  let sealed = false;
  const watched = new Proxy(ledger, {
    get(target, key) {
      const value: unknown = Reflect.get(target, key, target);
      if (typeof value !== 'function') return value;
      if (sealed && key !== 'length') return () => { throw new Error(`the movements were read again (${String(key)})`); };
      return value.bind(target);
    },
  });
  return { ledger: watched, seal: () => (sealed = true) };
}

describe('a kept pulse: the movements are not read again while it holds', () => {
  const now = new Date(2026, 5, 15, 10, 0);
  const rows = [
    { quantity: 4, created_at: new Date(2026, 5, 14, 9, 0).toISOString() },
    { quantity: -2, created_at: new Date(2026, 5, 15, 8, 0).toISOString() },
    // Dated later than the first reading.
    { quantity: 7, created_at: new Date(2026, 5, 15, 12, 0).toISOString() },
  ];
  // What changes before the pulse is asked for again, and whether the
  // kept reading must serve.
  const cases: [string, { days?: number; at?: Date; another?: boolean }, boolean][] = [
    ['the same movements a minute later', { at: new Date(2026, 5, 15, 10, 1) }, true],
    ['the same movements just before one dated later', { at: new Date(2026, 5, 15, 11, 59, 59, 999) }, true],
    ['the same movements once one dated later is due', { at: new Date(2026, 5, 15, 12, 0) }, false],
    ['the same movements on the next day', { at: new Date(2026, 5, 16, 0, 0) }, false],
    ['the same movements over 30 days', { days: 30 }, false],
    ['another ledger of the same rows (a changed snapshot)', { another: true }, false],
  ];
  it.each(cases)('%s', (_name, change, keeps) => {
    const { ledger, seal } = sealable(ledgerOf(rows));
    const kept = keptPulse(null, ledger, 7, now);
    expect(kept.reading.days).toEqual(movementPulse(ledgerOf(rows), 7, now));
    const days = change.days ?? 7;
    const at = change.at ?? now;
    const movements = change.another ? ledgerOf(rows) : ledger;
    if (keeps) {
      seal();
      expect(keptPulse(kept, movements, days, at)).toBe(kept);
    } else {
      const again = keptPulse(kept, movements, days, at);
      expect(again).not.toBe(kept);
      expect(again.reading.days).toEqual(movementPulse(ledgerOf(rows), days, at));
    }
  });
});

// Movements the compact ledger keeps as they came (a time in another form
// that still names a moment, a quantity that is not a number) among ones
// it keeps in its lists, with quantities whose sums show any change of
// order or sign: each counts as its own time and quantity say.
describe('movements kept as they came count in the pulse as their rows say', () => {
  const now = new Date(2026, 5, 15, 10, 0);
  const moment = (day: number, hour: number) => new Date(2026, 5, day, hour, 30);
  const iso = (date: Date) => date.toISOString();
  const pad = (value: number, size = 2) => String(value).padStart(size, '0');
  const forms: Record<string, (date: Date) => string> = {
    'no fraction': (date) => iso(date).replace('.000Z', 'Z'),
    'a one-digit fraction': (date) => iso(date).replace('.000Z', '.0Z'),
    'an offset': (date) => iso(date).replace('Z', '+00:00'),
    'a signed six-digit year': (date) => `+00${iso(date)}`,
    'SQLite\'s plain local form': (date) =>
      `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}:00`,
  };
  const row = (created_at: string, quantity: unknown) => ({ quantity, created_at });
  const cases: [string, unknown[]][] = [
    ['times in other forms on the shown days, each beside one in the service\'s form at the same moment', Object.values(forms).flatMap((form, at) => [
      row(form(moment(9 + at, 8)), 2 + at), row(iso(moment(9 + at, 8)), -3), row(iso(moment(9 + at, 20)), 1), row(form(moment(9 + at, 20)), -1),
    ])],
    ['-0, fractions and huge quantities in the lists and kept', [
      row(iso(moment(14, 8)), -0), row(forms['no fraction']!(moment(14, 8)), -0), row(iso(moment(14, 9)), 0.1), row(forms['an offset']!(moment(14, 9)), 0.2),
      row(iso(moment(14, 9)), 0.3), row(iso(moment(13, 1)), Number.MAX_VALUE), row(forms['a one-digit fraction']!(moment(13, 2)), Number.MAX_VALUE),
      row(iso(moment(12, 3)), -Number.MAX_VALUE), row(forms['no fraction']!(moment(12, 3)), 2 ** 53), row(iso(moment(12, 3)), 1), row(iso(moment(11, 3)), 5e-324),
      row(forms['an offset']!(moment(11, 3)), -5e-324), row(iso(moment(10, 4)), 2 ** 53 + 2), row(forms['no fraction']!(moment(10, 4)), 1),
    ]],
    ['kept movements first, last and dated later than now', [
      row(forms['no fraction']!(moment(15, 9)), 4), row(iso(moment(15, 9)), 1), row(forms['an offset']!(moment(15, 11)), 6),
      row(iso(moment(16, 1)), 2), row(forms['no fraction']!(moment(15, 10)), -7),
    ]],
    ['rows that are no movement, and quantities that are not numbers', [
      3, 'x', { id: 1 }, row(iso(moment(14, 8)), '5'), row(iso(moment(14, 8)), 2), row('not a time', 9), row(forms['an offset']!(moment(13, 8)), 4),
    ]],
  ];
  it.each(cases)('%s', (_name, rows) => {
    const reading = movementPulseReading(MovementLedger.fromRows(rows), 7, now);
    const moved = rows.map((one) => ({ quantity: NaN, created_at: '', ...(one as object) }) as Moved);
    expect(reading.days).toEqual(plainPulse(moved, 7, now));
    const later = moved.map((one) => Date.parse(one.created_at)).filter((time) => time > now.getTime());
    expect(reading.until).toBe(Math.min(Infinity, ...later));
  });
});
