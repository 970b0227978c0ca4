// The workspace's update state: one check or install at a time through the
// desktop program's update command. Created once per signed-in workspace
// (the app's provider hands it down through DesktopUpdateContext); inside
// the desktop program it checks once by itself when created.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { isDesktopShell } from '@/lib/desktop';
import { desktopUpdate } from './desktopUpdate';
import { createUpdateRunner, type UpdateRunner, type UpdateView } from './updateRunner';

export type { UpdateCheckResult } from './updateRunner';

export interface DesktopUpdateState extends UpdateView {
  run: (installVersion: string | null) => Promise<void>;
}

// `showRequest` is raised when a check finds an update that can be installed.
export function useDesktopUpdateState(showRequest: () => void): DesktopUpdateState {
  const show = useRef(showRequest);
  show.current = showRequest;
  const runner = useRef<UpdateRunner | null>(null);
  const [view, setView] = useState<UpdateView>({ busy: false, result: null, status: '' });
  if (runner.current === null) runner.current = createUpdateRunner(desktopUpdate, setView, () => show.current);

  const checked = useRef(false);
  useEffect(() => {
    if (checked.current || !isDesktopShell()) return;
    checked.current = true;
    void runner.current?.run(null);
  }, []);

  const run = useCallback((installVersion: string | null) => runner.current?.run(installVersion) ?? Promise.resolve(), []);
  return useMemo(() => ({ ...view, run }), [view, run]);
}

export const DesktopUpdateContext = createContext<DesktopUpdateState | null>(null);

export function useDesktopUpdate(): DesktopUpdateState {
  const state = useContext(DesktopUpdateContext);
  if (!state) throw new Error('Desktop update state required');
  return state;
}
