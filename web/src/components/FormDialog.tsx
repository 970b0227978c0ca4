// The frame of the workspace's modal dialogs: the heading (an optional
// eyebrow above the title) with its close button, then the dialog's own
// content. While `busy` (a save under way) the close button is disabled
// and Escape leaves the dialog open. The dialog opens when the frame is
// shown, and `initialFocus` names the control to focus then; without it
// the browser's own choice stands.
//
// `DialogFooter` is the foot of a dialog that saves: the error line, Cancel
// and the save button, both disabled while the save is under way.
import { X } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useModalDialog } from '@/hooks/useModalDialog';
import { AlertLine } from './AlertLine';

interface FormDialogProps {
  id?: string;
  className: string;
  titleId: string;
  title: ReactNode;
  eyebrow?: string;
  closeLabel?: string;
  busy?: boolean;
  onClose: () => void;
  initialFocus?: (dialog: HTMLDialogElement, closeButton: HTMLButtonElement | null) => HTMLElement | null | undefined;
  children: ReactNode;
}

export function FormDialog({ id, className, titleId, title, eyebrow, closeLabel = 'Close', busy = false, onClose, initialFocus, children }: FormDialogProps) {
  const busyNow = useRef(busy);
  busyNow.current = busy;
  const { dialog, dismiss } = useModalDialog(true, { onDismiss: onClose, held: () => busyNow.current });
  const closeButton = useRef<HTMLButtonElement>(null);
  const focusFirst = useRef(initialFocus);

  useEffect(() => {
    const element = dialog.current;
    if (element) focusFirst.current?.(element, closeButton.current)?.focus();
  }, [dialog]);

  const heading = <h2 id={titleId}>{title}</h2>;
  return (
    <dialog ref={dialog} id={id} className={className} aria-labelledby={titleId} {...dismiss}>
      <div className="modal-heading">
        {eyebrow === undefined ? (
          heading
        ) : (
          <div>
            <p className="eyebrow">{eyebrow}</p>
            {heading}
          </div>
        )}
        <button ref={closeButton} type="button" className="icon-button" aria-label={closeLabel} disabled={busy} onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      {children}
    </dialog>
  );
}

interface DialogFooterProps {
  error: string;
  busy: boolean;
  onCancel: () => void;
  saveLabel: string;
  // What the save button says while `busy`.
  busyLabel?: string;
  // Further reasons the save button is disabled (nothing to save yet).
  saveDisabled?: boolean;
  // Without it the save button submits the dialog's form.
  onSave?: () => void;
  // Added to both lines, such as "full" for a row across a grid form.
  className?: string;
  // The error line under the buttons instead of above them.
  errorBelow?: boolean;
}

export function DialogFooter({ error, busy, onCancel, saveLabel, busyLabel = 'Saving…', saveDisabled = false, onSave, className, errorBelow = false }: DialogFooterProps) {
  const errorLine = <AlertLine text={error} className={className} />;
  return (
    <>
      {!errorBelow && errorLine}
      <div className={className === undefined ? 'modal-actions' : `modal-actions ${className}`}>
        <button type="button" className="button secondary" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
        <button type={onSave ? 'button' : 'submit'} className="button primary" disabled={busy || saveDisabled} onClick={onSave}>
          {busy ? busyLabel : saveLabel}
        </button>
      </div>
      {errorBelow && errorLine}
    </>
  );
}
