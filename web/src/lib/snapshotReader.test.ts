import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SnapshotAsk, SnapshotReply } from './snapshotReader';

// A worker that answers each ask when the test says, and records whether
// it was ended.
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<SnapshotReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  asks: SnapshotAsk[] = [];
  ended = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(ask: SnapshotAsk) {
    this.asks.push(ask);
  }
  terminate() {
    this.ended = true;
  }
  answer(ask: SnapshotAsk) {
    this.onmessage?.({ data: { id: ask.id, found: { unchanged: true, digest: `d${ask.id}` } } } as MessageEvent<SnapshotReply>);
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  FakeWorker.made = [];
});

describe('the snapshot worker', () => {
  it('is ended once no read of a held answer waits on it, and a later read starts another', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const source = { kind: 'held', url: 'ipc://localhost/answer/a' } as const;
    const first = readSnapshotInWorker(source, null);
    const second = readSnapshotInWorker(source, null);
    const [worker] = FakeWorker.made;
    worker!.answer(worker!.asks[0]!);
    await expect(first).resolves.toEqual({ unchanged: true, digest: 'd1' });
    expect(worker!.ended).toBe(false);
    worker!.answer(worker!.asks[1]!);
    await expect(second).resolves.toEqual({ unchanged: true, digest: 'd2' });
    expect(worker!.ended).toBe(true);

    const third = readSnapshotInWorker(source, null);
    expect(FakeWorker.made).toHaveLength(2);
    const next = FakeWorker.made[1]!;
    next.answer(next.asks[0]!);
    await expect(third).resolves.toEqual({ unchanged: true, digest: 'd3' });
    expect(next.ended).toBe(true);

    // A relay read (the browser) leaves its worker running.
    const relay = readSnapshotInWorker({ kind: 'relay', body: '{}' }, null);
    const kept = FakeWorker.made[2]!;
    kept.answer(kept.asks[0]!);
    await expect(relay).resolves.toEqual({ unchanged: true, digest: 'd4' });
    expect(kept.ended).toBe(false);
  });
});
