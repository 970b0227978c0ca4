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

// The page stops scrolling: the window's scroll bar goes, and where it took
// room beside the page (the desktop program's, a desktop browser's) the
// body takes that room in its padding, so the page does not widen and move
// under the dialog. The body has no padding of its own. Gives back what it
// found.
function holdPage(): () => void {
  const { style } = document.body;
  const found = { overflow: style.overflow, paddingRight: style.paddingRight };
  const bar = window.innerWidth - document.documentElement.clientWidth;
  if (bar > 0) style.paddingRight = `${bar}px`;
  style.overflow = 'hidden';
  return () => {
    style.overflow = found.overflow;
    style.paddingRight = found.paddingRight;
  };
}

export function useModalDialog(restoreFocus: boolean, dismissal?: Dismissal) {
  const dialog = useRef<HTMLDialogElement>(null);
  const release = useRef<(() => void) | null>(null);
  useEffect(() => {
    const element = dialog.current;
    const previous = focusReturn();
    const releaseHeld = holdPage();
    release.current = releaseHeld;
    if (element && !element.open) element.showModal();
    return () => {
      if (element?.open) element.close();
      releaseHeld();
      if (restoreFocus) previous.giveBack();
    };
  }, [restoreFocus]);
  const releasePage = useCallback(() => {
    release.current?.();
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
