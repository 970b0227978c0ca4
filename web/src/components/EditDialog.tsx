// The product and movement dialog's frame: eyebrow, title, close button,
// the form's fields, the shared error line and the two buttons. Esc closes
// it only while nothing is being saved.
import { X } from 'lucide-react';
import { useEffect, useRef, type FormEvent, type ReactNode } from 'react';
import { useModalDialog } from '@/hooks/useModalDialog';

interface EditDialogProps {
  title: string;
  busy: boolean;
  error: string;
  onClose: () => void;
  onSubmit: (form: HTMLFormElement) => void;
  children: ReactNode;
}

export function EditDialog({ title, busy, error, onClose, onSubmit, children }: EditDialogProps) {
  const { dialog, dismiss } = useModalDialog(true, { onDismiss: onClose, held: () => busyNow.current });
  const busyNow = useRef(busy);
  busyNow.current = busy;

  // Opening the modal focuses its first control; the form names its own.
  useEffect(() => {
    dialog.current?.querySelector<HTMLElement>('[data-autofocus]')?.focus();
  }, [dialog]);

  const requestClose = () => {
    if (!busyNow.current) onClose();
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!busyNow.current) onSubmit(event.currentTarget);
  };

  return (
    <dialog
      ref={dialog}
      className="edit-dialog"
      aria-labelledby="edit-dialog-title"
      {...dismiss}
    >
      <div className="modal-heading">
        <div>
          <p className="eyebrow">EVERY DETAIL, IN ITS PLACE</p>
          <h2 id="edit-dialog-title">{title}</h2>
        </div>
        <button type="button" className="icon-button" aria-label="Close" disabled={busy} onClick={requestClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <form onSubmit={submit}>
        <div className="form-grid">{children}</div>
        {error !== '' && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
        <div className="modal-actions">
          <button type="button" className="button secondary" disabled={busy} onClick={requestClose}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={busy}>
            {busy ? 'Saving…' : 'Save on this device'}
          </button>
        </div>
      </form>
    </dialog>
  );
}
