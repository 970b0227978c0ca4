// The page's own minimise, maximise/restore and close buttons, standing in
// for the title bar the frameless window does not have. Nothing in a
// browser.
import { Copy, Minus, Square, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '@/lib/api';
import { DRAG_REGION_ATTRIBUTE, currentWindow, isDesktopShell } from '@/lib/desktop';

export function WindowControls({ floating = false }: { floating?: boolean }) {
  if (!isDesktopShell()) return null;
  return <DesktopWindowControls floating={floating} />;
}

function DesktopWindowControls({ floating }: { floating: boolean }) {
  const [maximised, setMaximised] = useState(false);
  const [error, setError] = useState('');
  const shown = useRef(true);

  const refreshMaximised = useCallback(async () => {
    try {
      const answer = await currentWindow().isMaximized();
      if (shown.current) setMaximised(answer === true);
    } catch (failure) {
      if (shown.current) setError(failureText(failure));
    }
  }, []);

  useEffect(() => {
    shown.current = true;
    let unsubscribe: (() => void) | null = null;
    void refreshMaximised();
    currentWindow()
      .onResized(() => void refreshMaximised())
      .then((end) => {
        if (shown.current) unsubscribe = end;
        else end();
      })
      .catch((failure) => {
        if (shown.current) setError(failureText(failure));
      });
    return () => {
      shown.current = false;
      unsubscribe?.();
    };
  }, [refreshMaximised]);

  const press = async (operation: () => Promise<unknown>, thenRefresh = false) => {
    setError('');
    try {
      await operation();
      if (thenRefresh) await refreshMaximised();
    } catch (failure) {
      if (shown.current) setError(failureText(failure));
    }
  };

  const drag = { [DRAG_REGION_ATTRIBUTE]: '' };
  return (
    <>
      {floating && <div className="signin-window-drag" {...drag} />}
      <div role="group" aria-label="Window controls" className={floating ? 'window-controls floating' : 'window-controls'}>
        <button type="button" aria-label="Minimize window" title="Minimize" onClick={() => void press(() => currentWindow().minimize())}>
          <Minus size={13} aria-hidden="true" />
        </button>
        {maximised ? (
          <button type="button" aria-label="Restore window" title="Restore" onClick={() => void press(() => currentWindow().toggleMaximize(), true)}>
            <Copy size={12} aria-hidden="true" />
          </button>
        ) : (
          <button type="button" aria-label="Maximize window" title="Maximize" onClick={() => void press(() => currentWindow().toggleMaximize(), true)}>
            <Square size={12} aria-hidden="true" />
          </button>
        )}
        <button type="button" className="window-close" aria-label="Close window" title="Close" onClick={() => void press(() => currentWindow().close())}>
          <X size={15} aria-hidden="true" />
        </button>
        {error !== '' && (
          <div className="window-control-error" role="alert">
            {error}
          </div>
        )}
      </div>
    </>
  );
}
