import { afterEach, expect, it, vi } from 'vitest';
import { MovementLedger } from './movementLedger';
import { madeUpAnswer, warmUpReading } from './readerWarmUp';
import { MovementSplitter, type EarlyMember } from './snapshotStream';

afterEach(() => vi.restoreAllMocks());

// A warm-up that only ever took the slow way (a row in another form read
// by JSON.parse, a section parsed whole) would compile the wrong code and
// leave the real reading as cold as before.
it('reads the made-up answer as a real one is read: rows from their bytes, later sections as the text of their rows', () => {
  const text = madeUpAnswer(700);
  const parse = vi.spyOn(JSON, 'parse');
  const members: EarlyMember[] = [];
  const splitter = new MovementSplitter((member) => members.push(member));
  const bytes = new TextEncoder().encode(text);
  for (let at = 0; at < bytes.length; at += 4096) splitter.push(bytes.subarray(at, at + 4096));
  const found = splitter.finish();
  const parsedTexts = parse.mock.calls.map(([argument]) => String(argument));
  parse.mockRestore();

  if (found === null) throw new Error('the made-up answer was not read as it arrived');
  // A member being cut goes out in several batches of pieces.
  const told = members.map((member) => [member.name, 'movements' in member ? 'movements' : 'pieces' in member ? 'text' : 'value']);
  expect(told.filter((member, at) => at === 0 || JSON.stringify(member) !== JSON.stringify(told[at - 1]))).toEqual([
    ['movements', 'movements'],
    ['operations', 'text'],
    ['products', 'text'],
  ]);
  expect(parsedTexts.filter((parsed) => parsed.length > 40)).toEqual([]);
  expect(MovementLedger.fromColumns(found.movements).rows()).toEqual(JSON.parse(text).movements);
});

it('warms up a round at a time, and reads no more rounds once told to stop', () => {
  expect(() => warmUpReading()).not.toThrow();
  const waiting: (() => void)[] = [];
  let rounds = 0;
  warmUpReading((round) => {
    rounds += 1;
    waiting.push(round);
  }, () => rounds >= 3);
  while (waiting.length > 0) waiting.shift()!();
  expect(rounds).toBe(3);
});
