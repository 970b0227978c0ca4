// Timed and on-focus snapshot loads while polling is allowed. Any change of
// the allowance or the period stops the timed loads and the focus listener
// and sets them up afresh, so the next timed load comes a full period later
// (or a full period after the load now running ends).
import { useEffect } from 'react';
import type { RefreshSchedule } from './refreshSchedule';

export function usePolling(allowed: boolean, seconds: number, schedule: RefreshSchedule): void {
  useEffect(() => {
    if (!allowed || seconds <= 0) return;
    schedule.setPeriod(seconds * 1000);
    const onFocus = () => void schedule.refresh();
    window.addEventListener('focus', onFocus);
    return () => {
      schedule.setPeriod(0);
      window.removeEventListener('focus', onFocus);
    };
  }, [allowed, seconds, schedule]);
}
