// The product and movement dialog: the form's fields in the shared dialog
// frame, with the shared error line and the two buttons. Esc closes it only
// while nothing is being saved.
import { useRef, type FormEvent, type ReactNode } from 'react';
import { DialogFooter, FormDialog } from './FormDialog';

interface EditDialogProps {
  title: string;
  busy: boolean;
  error: string;
  onClose: () => void;
  onSubmit: (form: HTMLFormElement) => void;
  children: ReactNode;
}

export function EditDialog({ title, busy, error, onClose, onSubmit, children }: EditDialogProps) {
  const busyNow = useRef(busy);
  busyNow.current = busy;

  const requestClose = () => {
    if (!busyNow.current) onClose();
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!busyNow.current) onSubmit(event.currentTarget);
  };

  return (
    <FormDialog
      className="edit-dialog"
      titleId="edit-dialog-title"
      eyebrow="EVERY DETAIL, IN ITS PLACE"
      title={title}
      busy={busy}
      onClose={requestClose}
      // Opening the modal focuses its first control; the form names its own.
      initialFocus={(dialog) => dialog.querySelector<HTMLElement>('[data-autofocus]')}
    >
      <form onSubmit={submit}>
        <div className="form-grid">{children}</div>
        <DialogFooter error={error} busy={busy} onCancel={requestClose} saveLabel="Save on this device" />
      </form>
    </FormDialog>
  );
}
