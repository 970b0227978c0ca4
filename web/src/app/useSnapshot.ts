// The workspace's one copy of the data: the last applied snapshot, whether
// the first load has ended, when the last one was applied and the shared
// error line. When loads happen is the refresh schedule's rule (loads never
// overlap; a load asked for meanwhile follows the running one); each load
// applies its answer, its failure and the end of loading only while it is
// the latest of this workspace. The shell keeps the parsed snapshot and the
// digest of its answer, never the answer's text: an answer with the same
// digest is not read again. Single script thread.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '@/lib/failure';
import { snapshotRequest } from '@/lib/request';
import { emptySnapshot, type InventorySnapshot } from '@/lib/snapshot';
import { RefreshSchedule } from './refreshSchedule';

// The service always sends every list; a missing one reads as empty rather
// than breaking every page.
export function readSnapshot(answer: unknown): InventorySnapshot {
  const base = emptySnapshot();
  const given = (answer ?? {}) as Partial<InventorySnapshot>;
  const operations = { ...base.operations, ...(given.operations ?? {}) };
  return { operations, products: given.products ?? base.products, movements: given.movements ?? base.movements };
}

export function useSnapshot() {
  const [snapshot, setSnapshot] = useState<InventorySnapshot>(emptySnapshot);
  const [loading, setLoading] = useState(true);
  const [lastUpdated, setLastUpdated] = useState<number | null>(null);
  const [error, setError] = useState('');
  const shownDigest = useRef<string | null>(null);
  const [schedule] = useState(
    () =>
      new RefreshSchedule(async (current) => {
        try {
          const reading = await snapshotRequest(shownDigest.current);
          if (!current()) return;
          if (!reading.unchanged) {
            shownDigest.current = reading.digest;
            setSnapshot(readSnapshot(reading.data));
          }
          setLastUpdated(Date.now());
          setError('');
        } catch (failure) {
          if (current()) setError(failureText(failure));
        } finally {
          if (current()) setLoading(false);
        }
      }),
  );

  useEffect(() => () => schedule.dispose(), [schedule]);

  const refreshSnapshot = useCallback(() => schedule.refresh(), [schedule]);

  return { snapshot, loading, lastUpdated, error, setError, refreshSnapshot, schedule };
}
