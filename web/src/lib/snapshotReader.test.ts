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
    this.onmessage?.({ data: { id: ask.id, read: { unchanged: true, digest: `d${ask.id}` } } } as MessageEvent<SnapshotReply>);
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  FakeWorker.made = [];
});

describe('the snapshot worker', () => {
  it('is ended once no read waits on it, and a fresh one waits for the next read', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const { readSnapshotInWorker } = await import('./snapshotReader');
    const held = { kind: 'held', url: 'ipc://localhost/answer/a' } as const;
    const first = readSnapshotInWorker(held, null);
    const second = readSnapshotInWorker(held, null);
    const [worker] = FakeWorker.made;
    worker!.answer(worker!.asks[0]!);
    await expect(first).resolves.toEqual({ unchanged: true, digest: 'd1' });
    expect(worker!.ended).toBe(false);
    expect(FakeWorker.made).toHaveLength(1);
    worker!.answer(worker!.asks[1]!);
    await expect(second).resolves.toEqual({ unchanged: true, digest: 'd2' });
    expect(worker!.ended).toBe(true);
    expect(FakeWorker.made).toHaveLength(2);

    // The next read, a relay read here, goes to the fresh worker at once,
    // which is renewed in its turn.
    const relay = readSnapshotInWorker({ kind: 'relay', body: '{}' }, null);
    const next = FakeWorker.made[1]!;
    expect(next.asks).toHaveLength(1);
    next.answer(next.asks[0]!);
    await expect(relay).resolves.toEqual({ unchanged: true, digest: 'd3' });
    expect(next.ended).toBe(true);
    expect(FakeWorker.made).toHaveLength(3);
    expect(FakeWorker.made[2]!.ended).toBe(false);
  });
});
