// When the workspace loads its snapshot. Loads of one workspace never
// overlap: a load asked for while one is running (after a write, on focus,
// on Retry) waits for it and then loads once, however many asked meanwhile;
// the timed load is armed only when a load ends, so the period counts from
// the end of the last load and a slow answer is never overtaken by the next
// tick. A large workspace answers more slowly than the period; overlapping
// loads under "only the load started last applies" would throw every
// answer away and never draw it.
//
// Each load still takes the next number of a counter and may apply its
// outcome only while its number is the latest and the schedule is not
// disposed: a workspace that is replaced (another user, a sign-out) drops
// its schedule, and an answer that arrives afterwards applies nothing.
// Single script thread.

// `current` answers whether this load may still apply what it got.
export type SnapshotLoad = (current: () => boolean) => Promise<void>;

export class RefreshSchedule {
  private counter = 0;
  private running: Promise<void> | null = null;
  private following: Promise<void> | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private periodMs = 0;
  private disposed = false;

  constructor(private readonly load: SnapshotLoad) {}

  // A load now, or once the running one has ended. Resolves when the load
  // that serves this call has ended (its failure is the load's own to show).
  refresh(): Promise<void> {
    if (this.disposed) return Promise.resolve();
    if (this.running === null) return this.start();
    if (this.following === null) {
      this.following = this.running.then(() => {
        this.following = null;
        return this.disposed ? undefined : this.start();
      });
    }
    return this.following;
  }

  // Timed loads every `periodMs` after the end of a load; 0 stops them. The
  // first one comes a full period after this call, or after the end of the
  // load now running.
  setPeriod(periodMs: number): void {
    this.clearTimer();
    this.periodMs = periodMs;
    if (this.running === null) this.arm();
  }

  dispose(): void {
    this.disposed = true;
    this.counter += 1;
    this.clearTimer();
  }

  private start(): Promise<void> {
    this.clearTimer();
    this.counter += 1;
    const number = this.counter;
    const run: Promise<void> = this.load(() => !this.disposed && number === this.counter)
      .catch(() => undefined)
      .finally(() => {
        if (this.running !== run) return;
        this.running = null;
        if (this.following === null) this.arm();
      });
    this.running = run;
    return run;
  }

  private arm(): void {
    if (this.disposed || this.periodMs <= 0) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.refresh();
    }, this.periodMs);
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
