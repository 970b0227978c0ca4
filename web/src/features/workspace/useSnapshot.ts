// The workspace's one copy of the data: the last applied snapshot, whether
// the first load has ended, when the last one was applied and the shared
// error line. Each load takes the next number of the load counter; only the
// load started last applies its answer, its failure and the end of loading.
// Loads are neither queued nor cancelled. Single script thread.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '@/lib/failure';
import { inventoryRequest } from '@/lib/request';
import { emptySnapshot, type InventorySnapshot } from '@/lib/snapshot';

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
  const counter = useRef(0);
  const lastAnswer = useRef<unknown>(undefined);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const refreshSnapshot = useCallback(async (): Promise<void> => {
    counter.current += 1;
    const number = counter.current;
    const latest = () => alive.current && number === counter.current;
    try {
      const answer = await inventoryRequest('snapshot');
      if (!latest()) return;
      // The request layer hands back the very same answer when its text did
      // not change; then nothing needs drawing anew.
      if (answer !== lastAnswer.current) {
        lastAnswer.current = answer;
        setSnapshot(readSnapshot(answer));
      }
      setLastUpdated(Date.now());
      setError('');
    } catch (failure) {
      if (latest()) setError(failureText(failure));
    } finally {
      if (latest()) setLoading(false);
    }
  }, []);

  return { snapshot, loading, lastUpdated, error, setError, refreshSnapshot };
}
