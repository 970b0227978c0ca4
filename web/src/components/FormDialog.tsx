// The frame of the page's modal dialogs: the heading (an optional eyebrow
// above the title) with its close button, then the dialog's own content.
// While `busy` (a save under way) the close button is disabled and Escape
// leaves the dialog open. The dialog opens when the frame is shown, and
// `initialFocus` names the control to focus then; without it the browser's
// own choice stands. A dialog without `onClose` has no close button: Escape
// closes it the browser's own way, and the focus is not handed back.
//
// `DialogFooter` is the foot of a dialog that saves: the error line, Cancel
// and the save button, both disabled while the save is under way.
import { X } from 'lucide-react';
import { useEffect, useRef, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { useModalDialog } from '@/hooks/useModalDialog';
import { AlertLine } from './AlertLine';

interface FormDialogProps {
  id?: string;
  className: string;
  titleId: string;
  title: ReactNode;
  eyebrow?: string;
  describedBy?: string;
  // The dialog's own look of its heading and close button.
  headingClassName?: string;
  closeClassName?: string;
  // A box inside the dialog around the heading and the content.
  innerClassName?: string;
  closeLabel?: string;
  busy?: boolean;
  onClose?: () => void;
  // A click on the backdrop asks to close, as the close button does.
  closeOnBackdrop?: boolean;
  initialFocus?: (dialog: HTMLDialogElement, closeButton: HTMLButtonElement | null) => HTMLElement | null | undefined;
  children: ReactNode;
}

export function FormDialog(props: FormDialogProps) {
  const { id, className, titleId, describedBy, innerClassName, busy = false, onClose, closeOnBackdrop = false, initialFocus, children } = props;
  const busyNow = useRef(busy);
  busyNow.current = busy;
  const { dialog, releasePage, dismiss } = useModalDialog(onClose !== undefined, onClose && { onDismiss: onClose, held: () => busyNow.current });
  const closeButton = useRef<HTMLButtonElement>(null);
  const focusFirst = useRef(initialFocus);

  useEffect(() => {
    const element = dialog.current;
    if (element) focusFirst.current?.(element, closeButton.current)?.focus();
  }, [dialog]);

  // A save disables the dialog's controls, and the one that had the focus
  // (the field where Enter was pressed, the save button) loses it to the
  // page. When the save ends with the dialog still open (a refusal), the
  // focus goes back to that control, so the person can correct and retry.
  const lastFocused = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const focusIn = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement) lastFocused.current = event.target;
    };
    element.addEventListener('focusin', focusIn);
    return () => element.removeEventListener('focusin', focusIn);
  }, [dialog]);
  const wasBusy = useRef(busy);
  useEffect(() => {
    const saveEnded = wasBusy.current && !busy;
    wasBusy.current = busy;
    const element = dialog.current;
    const control = lastFocused.current;
    if (!saveEnded || !element?.open || element.contains(document.activeElement)) return;
    if (control && control.isConnected && element.contains(control)) control.focus();
  }, [busy, dialog]);

  const onBackdropClick = (event: MouseEvent<HTMLDialogElement>) => {
    if (event.target !== event.currentTarget) return;
    const box = event.currentTarget.getBoundingClientRect();
    const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) onClose?.();
  };

  const content = (
    <>
      <FrameHeading {...props} closeButton={closeButton} />
      {children}
    </>
  );
  return (
    <dialog
      ref={dialog}
      id={id}
      className={className}
      aria-labelledby={titleId}
      aria-describedby={describedBy}
      {...(dismiss ?? { onClose: releasePage })}
      onClick={closeOnBackdrop ? onBackdropClick : undefined}
    >
      {innerClassName === undefined ? content : <div className={innerClassName}>{content}</div>}
    </dialog>
  );
}

function FrameHeading({ titleId, title, eyebrow, headingClassName = 'modal-heading', closeClassName = 'icon-button', closeLabel = 'Close', busy = false, onClose, closeButton }: FormDialogProps & { closeButton: RefObject<HTMLButtonElement> }) {
  const heading = <h2 id={titleId}>{title}</h2>;
  const eyebrowLine = eyebrow === undefined ? null : <p className="eyebrow">{eyebrow}</p>;
  if (onClose === undefined) {
    return (
      <div className={headingClassName}>
        {eyebrowLine}
        {heading}
      </div>
    );
  }
  return (
    <div className={headingClassName}>
      {eyebrowLine === null ? (
        heading
      ) : (
        <div>
          {eyebrowLine}
          {heading}
        </div>
      )}
      <button ref={closeButton} type="button" className={closeClassName} aria-label={closeLabel} disabled={busy} onClick={onClose}>
        <X size={18} aria-hidden="true" />
      </button>
    </div>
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
