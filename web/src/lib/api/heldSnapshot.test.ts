import { afterEach, describe, expect, it, vi } from 'vitest';
import { READ_WHOLE, readSnapshotInWorker, type SnapshotReading } from '../snapshot';
import { snapshotRequest } from './request';

// The worker's reading stands in for itself here: what matters is what the
// load asks of it and of the shell.
vi.mock('../snapshot', async (original) => ({ ...(await original<typeof import('../snapshot')>()), readSnapshotInWorker: vi.fn() }));

const read = vi.mocked(readSnapshotInWorker);
afterEach(() => {
  vi.unstubAllGlobals();
  read.mockReset();
});

function installShell() {
  let held = 0;
  const invokeHeld = vi.fn(async () => ({ url: `ws://127.0.0.1:1/answer/${(held += 1)}`, digest: 'd'.repeat(64) }));
  vi.stubGlobal('window', Object.assign(new EventTarget(), { __ORVEX_DESKTOP__: true, __ORVEX__: { invoke: invokeHeld } }));
  return invokeHeld;
}

describe('desktop mode: a held snapshot that must be read whole', () => {
  const reading: SnapshotReading = { unchanged: false, digest: 'd'.repeat(64), data: { products: [] } };
  const mustReadWhole = () => Promise.reject(new Error(READ_WHOLE));
  const first = { kind: 'held', url: 'ws://127.0.0.1:1/answer/1', digest: 'd'.repeat(64) };
  const second = { kind: 'held', url: 'ws://127.0.0.1:1/answer/2', digest: 'd'.repeat(64), whole: true };

  it.each<[string, (() => Promise<SnapshotReading>)[], unknown[], SnapshotReading | string]>([
    ['read as it arrives', [async () => reading], [first], reading],
    ['asked for again once and read whole', [mustReadWhole, async () => reading], [first, second], reading],
    ['not asked for a third time', [mustReadWhole, mustReadWhole], [first, second], READ_WHOLE],
    ['any other failure is not asked for again', [() => Promise.reject(new SyntaxError('Unexpected token'))], [first], 'Unexpected token'],
  ])('%s', async (_name, outcomes, sources, expected) => {
    const invokeHeld = installShell();
    for (const outcome of outcomes) read.mockImplementationOnce(outcome);
    const load = snapshotRequest('e'.repeat(64));
    if (typeof expected === 'string') await expect(load).rejects.toMatchObject({ text: expect.stringContaining(expected) });
    else expect(await load).toEqual(expected);
    expect(read.mock.calls.map(([source]) => source)).toEqual(sources);
    expect(invokeHeld).toHaveBeenCalledTimes(sources.length);
  });
});
