// The dialog that adds a product or edits one, and its write. The busy flag
// and the error line are the workspace's: the write waits for no other one,
// and a refusal shows in the dialog.
import { EditDialog } from '@/components/EditDialog';
import { useWorkspace } from '@/hooks/useWorkspace';
import { createProduct, updateProduct } from '@/lib/api';
import type { ProductRow } from '@/lib/snapshot';
import { ProductFields, productRequestFields } from './ProductForm';

export function ProductDialog({ product }: { product: ProductRow | null }) {
  const { busy, error, setError, runWrite, closeDialog, showToast, refreshSnapshot, preferences } = useWorkspace();

  const save = (form: HTMLFormElement) =>
    void runWrite(async () => {
      setError('');
      const fields = productRequestFields(form);
      if (product) {
        await updateProduct(product.id, fields);
      } else {
        await createProduct(fields);
      }
      closeDialog();
      showToast(product ? 'Product updated' : 'Saved on this device');
      await refreshSnapshot();
    });

  return (
    <EditDialog title={product ? 'Edit product' : 'Add a product'} busy={busy} error={error} onClose={closeDialog} onSubmit={save}>
      <ProductFields product={product} minimumStock={preferences.minimumStock} />
    </EditDialog>
  );
}
