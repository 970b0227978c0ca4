import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RefreshSchedule } from './refreshSchedule';

// A script of steps against one or two schedules whose loads are held until
// the script answers them. The log says when each load started (fake clock,
// ms) and whether its answer could still apply when it arrived.
type Step =
  | ['period', number, string?]
  | ['refresh', string]
  | ['advance', number]
  | ['answer', number]
  | ['dispose', string?];

async function play(steps: Step[]) {
  const log: string[] = [];
  const held = new Map<number, () => void>();
  let started = 0;
  const schedules = new Map<string, RefreshSchedule>();
  const schedule = (name = 'A') => {
    let found = schedules.get(name);
    if (!found) {
      found = new RefreshSchedule((current) => {
        started += 1;
        const number = started;
        log.push(`start ${number} at ${Date.now()}`);
        return new Promise<void>((done) => {
          held.set(number, () => {
            log.push(`answer ${number} ${current() ? 'applies' : 'dropped'}`);
            done();
          });
        });
      });
      schedules.set(name, found);
    }
    return found;
  };
  for (const step of steps) {
    switch (step[0]) {
      case 'period':
        schedule(step[2]).setPeriod(step[1]);
        break;
      case 'refresh': {
        const caller = step[1];
        void schedule(caller.startsWith('B') ? 'B' : 'A')
          .refresh()
          .then(() => log.push(`${caller} done`));
        break;
      }
      case 'advance':
        await vi.advanceTimersByTimeAsync(step[1]);
        break;
      case 'answer':
        held.get(step[1])?.();
        await vi.advanceTimersByTimeAsync(0);
        break;
      case 'dispose':
        schedule(step[1]).dispose();
        break;
    }
  }
  return log;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

describe('refresh schedule', () => {
  it.each<[string, Step[], string[]]>([
    [
      'a timed load does not start while one is running, however long it takes',
      [['refresh', 'first'], ['period', 3000], ['advance', 10_000], ['answer', 1], ['advance', 2999]],
      ['start 1 at 0', 'answer 1 applies', 'first done'],
    ],
    [
      'the period counts from the end of the last load',
      [['period', 3000], ['refresh', 'first'], ['advance', 4000], ['answer', 1], ['advance', 3000], ['advance', 500], ['answer', 2], ['advance', 3000]],
      ['start 1 at 0', 'answer 1 applies', 'first done', 'start 2 at 7000', 'answer 2 applies', 'start 3 at 10500'],
    ],
    [
      "a write's refresh waits for the running load, then loads once for every caller",
      [['period', 3000], ['refresh', 'first'], ['advance', 1000], ['refresh', 'write'], ['refresh', 'focus'], ['answer', 1], ['advance', 100], ['answer', 2], ['advance', 2999]],
      ['start 1 at 0', 'answer 1 applies', 'first done', 'start 2 at 1000', 'answer 2 applies', 'write done', 'focus done'],
    ],
    [
      'a refresh asked for while the follow-up runs gets a load of its own after it',
      [['refresh', 'first'], ['refresh', 'write'], ['answer', 1], ['refresh', 'retry'], ['answer', 2], ['answer', 3]],
      ['start 1 at 0', 'answer 1 applies', 'first done', 'start 2 at 0', 'answer 2 applies', 'start 3 at 0', 'write done', 'answer 3 applies', 'retry done'],
    ],
    [
      'a refresh with nothing running starts at once and postpones the timed load',
      [['period', 3000], ['advance', 2000], ['refresh', 'write'], ['advance', 2000], ['answer', 1], ['advance', 3000]],
      ['start 1 at 2000', 'answer 1 applies', 'write done', 'start 2 at 7000'],
    ],
    [
      'period 0 loads only when asked',
      [['period', 0], ['refresh', 'first'], ['answer', 1], ['advance', 60_000]],
      ['start 1 at 0', 'answer 1 applies', 'first done'],
    ],
    [
      'a new period during a load is armed from the end of that load',
      [['refresh', 'first'], ['advance', 1000], ['period', 3000], ['advance', 5000], ['answer', 1], ['advance', 3000]],
      ['start 1 at 0', 'answer 1 applies', 'first done', 'start 2 at 9000'],
    ],
    [
      'pausing (period 0) during a wait cancels the timed load; resuming waits a full period',
      [['period', 3000], ['refresh', 'first'], ['answer', 1], ['advance', 2000], ['period', 0], ['advance', 5000], ['period', 3000], ['advance', 2999]],
      ['start 1 at 0', 'answer 1 applies', 'first done'],
    ],
    [
      'after a session change the newer load still wins: the replaced schedule applies nothing',
      [['period', 3000], ['refresh', 'first'], ['dispose'], ['refresh', 'B first'], ['answer', 2], ['answer', 1], ['refresh', 'late write'], ['advance', 10_000]],
      ['start 1 at 0', 'start 2 at 0', 'answer 2 applies', 'B first done', 'answer 1 dropped', 'first done', 'late write done'],
    ],
  ])('%s', async (_name, steps, expected) => {
    expect(await play(steps)).toEqual(expected);
  });
});
