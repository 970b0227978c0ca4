// Opens a native modal dialog for as long as its component is shown: the
// page behind stops scrolling, and the focus goes back where it was (once
// that control is enabled again, or to the one in its place: focusReturn).
// `releasePage` gives the page its scrolling back when the browser closes
// the dialog by itself (Escape) while the component stays.
//
// With a dismissal, `dismiss` holds the dialog's cancel and close handlers:
// Escape asks to close unless the dialog is held (a save under way), and
// since Chromium may close a modal on a repeated Escape even when the
// cancel was refused, a held dialog opens again and an unheld one lets the
// page's state follow the screen.
import { useCallback, useEffect, useRef, type SyntheticEvent } from 'react';
import { focusReturn } from '@/lib/focus';

export interface Dismissal {
  onDismiss: () => void;
  held?: () => boolean;
}

export function useModalDialog(restoreFocus: boolean, dismissal?: Dismissal) {
  const dialog = useRef<HTMLDialogElement>(null);
  const overflow = useRef('');
  useEffect(() => {
    const element = dialog.current;
    const previous = focusReturn();
    overflow.current = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    if (element && !element.open) element.showModal();
    return () => {
      if (element?.open) element.close();
      document.body.style.overflow = overflow.current;
      if (restoreFocus) previous.giveBack();
    };
  }, [restoreFocus]);
  const releasePage = useCallback(() => {
    document.body.style.overflow = overflow.current;
  }, []);
  const dismiss = dismissal && {
    onCancel: (event: SyntheticEvent<HTMLDialogElement>) => {
      event.preventDefault();
      if (!dismissal.held?.()) dismissal.onDismiss();
    },
    onClose: () => {
      if (dismissal.held?.()) dialog.current?.showModal();
      else dismissal.onDismiss();
    },
  };
  return { dialog, releasePage, dismiss };
}
