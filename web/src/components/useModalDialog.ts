// Opens a native modal dialog for as long as its component is shown: the
// page behind stops scrolling, and the focus goes back where it was.
// `releasePage` gives the page its scrolling back when the browser closes
// the dialog by itself (Escape) while the component stays.
import { useCallback, useEffect, useRef } from 'react';

export function useModalDialog(restoreFocus: boolean) {
  const dialog = useRef<HTMLDialogElement>(null);
  const overflow = useRef('');
  useEffect(() => {
    const element = dialog.current;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    overflow.current = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    if (element && !element.open) element.showModal();
    return () => {
      if (element?.open) element.close();
      document.body.style.overflow = overflow.current;
      if (restoreFocus && previous && previous.isConnected) previous.focus();
    };
  }, [restoreFocus]);
  const releasePage = useCallback(() => {
    document.body.style.overflow = overflow.current;
  }, []);
  return { dialog, releasePage };
}
