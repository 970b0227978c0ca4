// The dialog that adds or edits one saved supplier or customer. Its form
// starts from the partner's stored values at each opening.
import { useEffect, useRef, type FormEvent } from 'react';
import { DialogFooter, FormDialog } from '@/components/FormDialog';
import type { PartnerKind, PartnerRow } from '@/lib/snapshot';

export interface PartnerFields {
  kind: PartnerKind;
  name: string;
  phone: string;
  email: string;
  address: string;
  notes: string;
}

interface PartnerDialogProps {
  partner: PartnerRow | null;
  kind: PartnerKind;
  saving: boolean;
  error: string;
  onSave: (fields: PartnerFields) => void;
  onClose: () => void;
}

export function PartnerDialog({ partner, kind, saving, error, onSave, onClose }: PartnerDialogProps) {
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => nameField.current?.focus(), []);

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = new FormData(event.currentTarget);
    const text = (name: string) => String(form.get(name) ?? '');
    onSave({
      kind: text('kind') === 'customer' ? 'customer' : 'supplier',
      name: text('name'),
      phone: text('phone'),
      email: text('email'),
      address: text('address'),
      notes: text('notes'),
    });
  };

  return (
    <FormDialog
      className="partner-dialog"
      titleId="partner-dialog-title"
      eyebrow="PARTNER DIRECTORY"
      title={partner ? `Edit ${partner.name}` : `Add ${kind}`}
      busy={saving}
      onClose={onClose}
    >
      <form className="form-grid" onSubmit={submit}>
        <label>
          Type
          <select name="kind" defaultValue={partner?.kind ?? kind}>
            <option value="supplier">Supplier</option>
            <option value="customer">Customer</option>
          </select>
        </label>
        <label>
          Company / Contact Name
          <input ref={nameField} name="name" required maxLength={200} defaultValue={partner?.name ?? ''} />
        </label>
        <label>
          Phone
          <input name="phone" maxLength={80} defaultValue={partner?.phone ?? ''} />
        </label>
        <label>
          Email
          <input name="email" type="email" maxLength={150} defaultValue={partner?.email ?? ''} />
        </label>
        <label className="full">
          Address
          <input name="address" maxLength={300} defaultValue={partner?.address ?? ''} />
        </label>
        <label className="full">
          Notes
          <textarea name="notes" maxLength={500} rows={3} defaultValue={partner?.notes ?? ''} />
        </label>
        <DialogFooter error={error} busy={saving} onCancel={onClose} saveLabel="Save partner" className="full" />
      </form>
    </FormDialog>
  );
}
