// The workspace's one copy of the data: the last applied snapshot, whether
// the first load has ended and when the last one was applied; each load
// tells the shared error line how it ended through `report`. When loads
// happen is the refresh schedule's rule (loads never overlap; a load asked
// for meanwhile follows the running one); each load applies its answer, its
// failure and the end of loading only while it is the latest of this
// workspace. The shell keeps the parsed snapshot and the
// digest of its answer, never the answer's text: an answer with the same
// digest is not read again.
//
// A load that a caller awaits through `refreshSnapshot` (the reload after
// a write, Refresh, Retry) is applied at once, and what the caller does
// when it ends (a dialog closed, a busy flag cleared) is drawn in the same
// commit as the new data: a dialog never closes before its write shows.
// Timed and on-focus loads go through the schedule itself and are drawn
// as a transition. Single script thread.
import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { loadSnapshot, type SnapshotLoad, failureText } from '@/lib/api';
import type { ErrorLineEvent } from '@/lib/workspace';
import { emptySnapshot, type InventorySnapshot } from '@/lib/snapshot';
import { RefreshSchedule } from './refreshSchedule';

export function useSnapshot(report: (event: ErrorLineEvent) => void) {
  const [snapshot, setSnapshot] = useState<InventorySnapshot>(emptySnapshot);
  const [loading, setLoading] = useState(true);
  const [lastUpdated, setLastUpdated] = useState<number | null>(null);
  const shownDigest = useRef<string | null>(null);
  // How many `refreshSnapshot` calls are waiting.
  const awaited = useRef(0);
  const [schedule] = useState(
    () =>
      new RefreshSchedule(async (current) => {
        let load: SnapshotLoad;
        try {
          // Marks in a DevTools trace for the page benchmarks.
          console.timeStamp('snapshot asked');
          load = await loadSnapshot(shownDigest.current);
          console.timeStamp('snapshot read');
        } catch (failure) {
          if (current()) {
            report({ kind: 'load-failed', text: failureText(failure) });
            setLoading(false);
          }
          return;
        }
        if (!current()) return;
        const apply = () => {
          if (!load.unchanged) setSnapshot(load.snapshot);
          setLastUpdated(Date.now());
          report({ kind: 'load-applied' });
          setLoading(false);
        };
        if (load.unchanged) return apply();
        shownDigest.current = load.digest;
        if (awaited.current > 0) return apply();
        // A new snapshot redraws whole pages: drawn as a transition, which
        // a keystroke interrupts, so typing never waits for it. Everything
        // the load changes is applied with it, so the end of loading is
        // never drawn before the data.
        startTransition(apply);
      }),
  );

  useEffect(() => () => schedule.dispose(), [schedule]);

  const refreshSnapshot = useCallback(async () => {
    awaited.current += 1;
    try {
      await schedule.refresh();
    } finally {
      awaited.current -= 1;
    }
  }, [schedule]);

  return { snapshot, loading, lastUpdated, refreshSnapshot, schedule };
}
