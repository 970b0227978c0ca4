// A handler whose identity never changes but that always runs the latest
// render's code, so a memoised page is not drawn again for a keystroke.
import { useCallback, useLayoutEffect, useRef } from 'react';

export function useSteadyHandler<A extends unknown[]>(handler: (...args: A) => void): (...args: A) => void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}
