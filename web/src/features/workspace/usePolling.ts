// Timed and on-focus snapshot loads while polling is allowed. Any change of
// the allowance or the period removes the timer and the focus listener and
// sets them up afresh, so the next timed load comes a full period later.
import { useEffect } from 'react';

export function usePolling(allowed: boolean, seconds: number, load: () => Promise<void>): void {
  useEffect(() => {
    if (!allowed || seconds <= 0) return;
    const timer = window.setInterval(() => void load(), seconds * 1000);
    const onFocus = () => void load();
    window.addEventListener('focus', onFocus);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [allowed, seconds, load]);
}
