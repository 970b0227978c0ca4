// The page's header: eyebrow, title and subtitle, and the page's own
// actions (CSV export, import, adding a product, recording a movement).
import { Download, Plus, Upload } from 'lucide-react';
import { useMemo } from 'react';
import { useWorkspace } from '@/hooks/useWorkspace';
import type { WorkspacePageName } from '@/lib/workspace';
import { PAGE_INFO } from './pageInfo';

const EXPORT_PAGES: WorkspacePageName[] = ['Overview', 'Products', 'Stock ledger', 'Warehouse'];

export function PageHeader() {
  const { page, snapshot, lastUpdated, defaultLocation, exportCsv, setImportOpen, openProductDialog, openMovementDialog } = useWorkspace();
  // Whether any product can take a movement; a snapshot's catalogue is
  // not copied for it.
  const anyActive = useMemo(() => snapshot.products.some((product) => !product.archived), [snapshot.products]);
  const info = PAGE_INFO[page];
  return (
    <div className="page-title">
      <div>
        <p className="eyebrow">A PLACE FOR EVERYTHING</p>
        <h1>{info.title}</h1>
        <p className="subtitle">{info.subtitle}</p>
      </div>
      <div className="actions">
        {/* Until a snapshot is applied there is nothing to export: a file of
            the empty lists (the first load failed) would pass for the
            workspace's. */}
        {EXPORT_PAGES.includes(page) && (
          <button type="button" className="button secondary" disabled={lastUpdated === null} onClick={() => void exportCsv(page)}>
            <Download size={15} aria-hidden="true" />
            Export CSV
          </button>
        )}
        {page === 'Products' && (
          <button type="button" className="button secondary" disabled={defaultLocation === 0} onClick={() => setImportOpen(true)}>
            <Upload size={15} aria-hidden="true" />
            Import CSV
          </button>
        )}
        {(page === 'Overview' || page === 'Products') && (
          <button type="button" className="button primary" onClick={() => openProductDialog(null)}>
            <Plus size={15} aria-hidden="true" />
            Add product
          </button>
        )}
        {page === 'Stock ledger' && (
          <button type="button" className="button primary" disabled={!anyActive} onClick={openMovementDialog}>
            <Plus size={15} aria-hidden="true" />
            Record movement
          </button>
        )}
      </div>
    </div>
  );
}
