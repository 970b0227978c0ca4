// One write at a time: `run` starts its work only while no other work of
// the same hook is under way, and `busy` is true from its start until the
// work and whatever it awaits (a reload, say) have ended. The check is made
// on a ref, not on the rendered `busy`, so two clicks within one render
// still start one write. The work handles its own failures; `run` settles
// with whether the work ran. Single script thread.
import { useCallback, useRef, useState } from 'react';

export interface Write {
  busy: boolean;
  // True from the moment a write starts, before `busy` is rendered.
  running: () => boolean;
  run: (work: () => Promise<void>) => Promise<boolean>;
}

export function useWrite(): Write {
  const [busy, setBusy] = useState(false);
  const underWay = useRef(false);
  const running = useCallback(() => underWay.current, []);
  const run = useCallback(async (work: () => Promise<void>) => {
    if (underWay.current) return false;
    underWay.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      underWay.current = false;
      setBusy(false);
    }
    return true;
  }, []);
  return { busy, running, run };
}
