// Opens a native modal dialog for as long as its component is shown: the
// page behind stops scrolling, and the focus goes back where it was.
import { useEffect, useRef } from 'react';

export function useModalDialog(restoreFocus: boolean) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    if (element && !element.open) element.showModal();
    return () => {
      if (element?.open) element.close();
      document.body.style.overflow = overflow;
      if (restoreFocus && previous && previous.isConnected) previous.focus();
    };
  }, [restoreFocus]);
  return dialog;
}
