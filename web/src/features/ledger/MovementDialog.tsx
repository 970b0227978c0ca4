// The dialog that records a receipt or an issue at one location, and its
// write. The busy flag and the error line are the workspace's: the write
// waits for no other one, and a refusal shows in the dialog.
import { useMemo } from 'react';
import { EditDialog } from '@/components/EditDialog';
import { useWorkspace } from '@/hooks/useWorkspace';
import { warehouseOperation } from '@/lib/api';
import { activeProducts } from '@/lib/snapshot';
import { MovementFields, movementOperation } from './MovementForm';

export function MovementDialog() {
  const { snapshot, defaultLocation, busy, error, setError, runWrite, closeDialog, showToast, refreshSnapshot } = useWorkspace();
  const active = useMemo(() => activeProducts(snapshot.products), [snapshot.products]);

  const save = (form: HTMLFormElement) =>
    void runWrite(async () => {
      setError('');
      await warehouseOperation(movementOperation(form));
      closeDialog();
      showToast('Saved on this device');
      await refreshSnapshot();
    });

  return (
    <EditDialog title="Record stock movement" busy={busy} error={error} onClose={closeDialog} onSubmit={save}>
      <MovementFields products={active} locations={snapshot.operations.locations} defaultLocation={defaultLocation} />
    </EditDialog>
  );
}
