// The "Products" page: the catalogue as the search and the archive toggle
// list it, with the archive write and the label printing of its rows.
import { useDeferredValue, useMemo } from 'react';
import { useSteadyHandler } from '@/hooks/useSteadyHandler';
import { useUser } from '@/hooks/useUser';
import { useWorkspace } from '@/hooks/useWorkspace';
import { archiveProduct, failureText } from '@/lib/api';
import { focusReturn } from '@/lib/focus';
import type { ProductRow } from '@/lib/snapshot';
import { printBarcodeLabels } from './labels/labels';
import { ProductCatalogue } from './ProductCatalogue';
import { productSearch, visibleProducts } from './search';

export function ProductsPage() {
  const { user } = useUser();
  const { snapshot, search, showArchived, toggleShowArchived, busy, runWrite, refreshSnapshot, showToast, setError, openProductDialog } = useWorkspace();
  const { products } = snapshot;
  // The box shows every keystroke at once; the list follows when the page
  // has time, so typing stays quick however long the catalogue is.
  const listedSearch = useDeferredValue(search);
  const searchable = useMemo(() => productSearch(products), [products]);
  const visible = useMemo(() => visibleProducts(searchable, listedSearch, showArchived), [searchable, listedSearch, showArchived]);

  // The row's buttons are disabled until the reload is drawn, and an
  // archived product leaves the list: the focus comes back to the button,
  // or to the same button of the row now in its place.
  const toggleArchive = (product: ProductRow) => {
    const used = focusReturn();
    void runWrite(async () => {
      await archiveProduct(product.id, !product.archived);
      await refreshSnapshot();
      showToast(product.archived ? 'Product reactivated' : 'Product archived');
    }).then((ran) => ran && used.giveBack());
  };

  const printLabels = (list: ProductRow[], shelf: boolean) => {
    try {
      const business = user.business ?? '';
      printBarcodeLabels(list, business === '' ? undefined : business, shelf);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const steadyPrintLabels = useSteadyHandler(printLabels);
  const steadyOpenProductDialog = useSteadyHandler(openProductDialog);
  const steadyToggleArchive = useSteadyHandler(toggleArchive);

  return (
    <ProductCatalogue
      products={visible}
      search={listedSearch}
      showArchived={showArchived}
      busy={busy}
      onToggleArchived={toggleShowArchived}
      onPrintLabels={steadyPrintLabels}
      onEdit={steadyOpenProductDialog}
      onArchiveToggle={steadyToggleArchive}
    />
  );
}
