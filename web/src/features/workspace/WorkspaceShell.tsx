// The signed-in workspace: sidebar, top bar, search, page header, the one
// snapshot every page draws from and the polling that keeps it fresh, the
// busy state, the error line, the toast and the product and movement
// dialog. Created afresh for each signed-in user.
import { Download, Plus, Search, Upload } from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useSystemDark } from '@/components/useStoredTheme';
import { AccountDialog } from '@/features/auth/AccountDialog';
import { useUser } from '@/features/auth/UserContext';
import { PrintPreviewHost } from '@/features/documents/PrintPreviewHost';
import { ImportDialog } from '@/features/import/ImportDialog';
import { printBarcodeLabels } from '@/features/labels/labels';
import { MovementFields, movementOperation } from '@/features/ledger/MovementForm';
import { LedgerPage } from '@/features/ledger/LedgerPage';
import { OverviewPage } from '@/features/overview/OverviewPage';
import { PartnersPage } from '@/features/partners/PartnersPage';
import { ProductFields, productRequestFields } from '@/features/products/ProductForm';
import { ProductsPage } from '@/features/products/ProductsPage';
import { SettingsPage } from '@/features/settings/SettingsPage';
import { useDesktopUpdateState } from '@/features/updates/desktopUpdateState';
import { WarehousePage } from '@/features/warehouse/WarehousePage';
import { useWorkspaceTheme } from '@/app/useWorkspaceTheme';
import { useWrite } from '@/hooks/useWrite';
import { archiveProduct, createProduct, updateProduct, warehouseOperation } from '@/lib/api';
import { failureText } from '@/lib/failure';
import type { WorkspacePageName } from '@/lib/pages';
import { effectiveTheme, readPreferences, writePreferences, type PagePreferences } from '@/lib/preferences';
import { isDesktopShell } from '@/lib/shell';
import type { ImportResult, ProductRow } from '@/lib/snapshot';
import { downloadText, exportFileName, reportText } from './csv';
import { EditDialog } from './EditDialog';
import { PAGE_INFO } from './pageInfo';
import { activeProducts as activeOf, isSearchShortcut, productSearch, visibleProducts as visibleOf } from './search';
import { Sidebar } from './Sidebar';
import { usePolling } from './usePolling';
import { useSnapshot } from './useSnapshot';
import { useToast } from './useToast';
import { WorkspaceTopBar } from './WorkspaceTopBar';

type DialogState = { kind: 'product'; product: ProductRow | null; opening: number } | { kind: 'movement'; opening: number } | null;

// A handler whose identity never changes but that always runs the latest
// render's code, so a memoised page is not drawn again for a keystroke.
function useSteadyHandler<A extends unknown[]>(handler: (...args: A) => void): (...args: A) => void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}

const EXPORT_PAGES: WorkspacePageName[] = ['Overview', 'Products', 'Stock ledger', 'Warehouse'];
const PREFERENCES_FAILED = 'Unable to save preferences in this app or browser. Check that local storage is available.';

export function WorkspaceShell() {
  const { user } = useUser();
  const [page, setPage] = useState<WorkspacePageName>('Overview');
  const [preferences, setPreferences] = useState<PagePreferences>(() => readPreferences(user.id));
  const [themeChoice, setThemeChoice] = useWorkspaceTheme();
  const systemDark = useSystemDark();
  const [collapsed, setCollapsed] = useState(false);
  const [search, setSearch] = useState('');
  const [showArchived, setShowArchived] = useState(false);
  const { snapshot, loading, lastUpdated, error, setError, refreshSnapshot, schedule } = useSnapshot();
  const { busy, run } = useWrite();
  const [dialog, setDialog] = useState<DialogState>(null);
  const openings = useRef(0);
  const [importOpen, setImportOpen] = useState(false);
  const [accountOpen, setAccountOpen] = useState(false);
  const [toast, showToast] = useToast();
  const [aboutRequest, setAboutRequest] = useState(0);
  const searchBox = useRef<HTMLInputElement>(null);

  const showAbout = useCallback(() => {
    setAboutRequest((count) => count + 1);
    setPage('Settings');
  }, []);
  const updateState = useDesktopUpdateState(showAbout);

  // Everything derived from one snapshot is built once for it.
  const { products, movements, operations } = snapshot;
  const active = useMemo(() => activeOf(products), [products]);
  // The box shows every keystroke at once; the list follows when the page
  // has time, so typing stays quick however long the catalogue is.
  const listedSearch = useDeferredValue(search);
  const searchable = useMemo(() => productSearch(products), [products]);
  const visible = useMemo(() => visibleOf(searchable, listedSearch, showArchived), [searchable, listedSearch, showArchived]);
  const locations = operations.locations;
  const defaultLocation = useMemo(() => {
    if (locations.some((location) => location.id === preferences.defaultLocation)) return preferences.defaultLocation;
    return locations[0]?.id ?? 0;
  }, [locations, preferences.defaultLocation]);

  useEffect(() => {
    void refreshSnapshot();
  }, [refreshSnapshot]);

  usePolling(!busy && dialog === null && !importOpen && !accountOpen, preferences.refreshSeconds, schedule);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isSearchShortcut(event)) return;
      event.preventDefault();
      searchBox.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // A write of this shell: busy until the write and whatever it awaits
  // afterwards (the reload) are over; a failure goes to the error line.
  const runBusy = (work: () => Promise<void>) =>
    run(async () => {
      try {
        await work();
      } catch (failure) {
        setError(failureText(failure));
      }
    });

  const openProductDialog = (product: ProductRow | null) => {
    setError('');
    openings.current += 1;
    setDialog({ kind: 'product', product, opening: openings.current });
  };

  const openMovementDialog = () => {
    setError('');
    openings.current += 1;
    setDialog({ kind: 'movement', opening: openings.current });
  };

  const closeDialog = () => setDialog(null);

  const saveDialog = (form: HTMLFormElement) => {
    if (dialog === null) return;
    void runBusy(async () => {
      setError('');
      let toastText = 'Saved on this device';
      if (dialog.kind === 'product') {
        const fields = productRequestFields(form);
        if (dialog.product) {
          await updateProduct(dialog.product.id, fields);
          toastText = 'Product updated';
        } else {
          await createProduct(fields);
        }
      } else {
        await warehouseOperation(movementOperation(form));
      }
      setDialog(null);
      showToast(toastText);
      await refreshSnapshot();
    });
  };

  const toggleArchive = (product: ProductRow) =>
    void runBusy(async () => {
      await archiveProduct(product.id, !product.archived);
      await refreshSnapshot();
      showToast(product.archived ? 'Product reactivated' : 'Product archived');
    });

  const printLabels = (list: ProductRow[], shelf: boolean) => {
    try {
      const business = user.business ?? '';
      printBarcodeLabels(list, business === '' ? undefined : business, shelf);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  // The toast only once the file is saved; a cancelled save says nothing.
  const exportCsv = async (name: WorkspacePageName, allProducts = false) => {
    // The list may not have caught up with the last keystroke yet.
    const listed = listedSearch === search ? visible : visibleOf(searchable, search, showArchived);
    try {
      if ((await downloadText(reportText(name, snapshot, listed, allProducts), exportFileName(name))) === 'saved') showToast('CSV exported');
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const savePreferences = (record: PagePreferences) => {
    if (!writePreferences(user.id, record)) {
      setError(PREFERENCES_FAILED);
      return;
    }
    setPreferences(record);
    showToast('Preferences saved');
  };

  const toggleShowArchived = useCallback(() => setShowArchived((shown) => !shown), []);
  const steadyPrintLabels = useSteadyHandler(printLabels);
  const steadyOpenProductDialog = useSteadyHandler(openProductDialog);
  const steadyToggleArchive = useSteadyHandler(toggleArchive);

  const choosePage = (name: WorkspacePageName) => {
    setPage(name);
    setSearch('');
  };

  const changeSearch = (text: string) => {
    setSearch(text);
    setShowArchived(false);
    setPage('Products');
  };

  const openProductBySku = (sku: string) => {
    setShowArchived(false);
    setSearch(sku);
    setPage('Products');
  };

  const info = PAGE_INFO[page];
  const theme = effectiveTheme(themeChoice, systemDark);
  const shellClass = ['shell', collapsed ? 'compact' : '', page === 'Settings' ? 'settings-shell' : ''].filter(Boolean).join(' ');

  const pageContent = () => {
    switch (page) {
      case 'Overview':
        return (
          <OverviewPage
            snapshot={snapshot}
            lastUpdated={lastUpdated}
            refreshSnapshot={refreshSnapshot}
            onNavigate={setPage}
            onOpenProduct={openProductBySku}
            onAddProduct={() => openProductDialog(null)}
            onRecordMovement={openMovementDialog}
          />
        );
      case 'Products':
        return (
          <ProductsPage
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
      case 'Stock ledger':
        return <LedgerPage movements={movements} />;
      case 'Warehouse':
        return (
          <WarehousePage
            operations={operations}
            products={products}
            defaultLocation={defaultLocation}
            businessName={user.business ?? ''}
            onSaved={async () => {
              showToast('Warehouse operation saved');
              await refreshSnapshot();
            }}
          />
        );
      case 'Partners':
        return <PartnersPage partners={operations.partners} orders={operations.orders} documents={operations.documents} onRefresh={refreshSnapshot} />;
      case 'Settings':
        return (
          <SettingsPage
            themeChoice={themeChoice}
            systemPrefersDark={systemDark}
            setThemeChoice={setThemeChoice}
            preferences={preferences}
            savePreferences={savePreferences}
            locations={locations}
            exportCsv={exportCsv}
            refreshSnapshot={refreshSnapshot}
            lastUpdated={lastUpdated}
            desktop={isDesktopShell()}
            openAccount={() => setAccountOpen(true)}
            updateState={updateState}
            aboutRequest={aboutRequest}
          />
        );
    }
  };

  return (
    <div className={shellClass}>
      <Sidebar
        page={page}
        collapsed={collapsed}
        themeChoice={themeChoice}
        onTheme={setThemeChoice}
        onChoosePage={choosePage}
        onShowOverview={() => setPage('Overview')}
        onOpenAccount={() => setAccountOpen(true)}
      />
      <main>
        <WorkspaceTopBar
          page={page}
          theme={theme}
          onTheme={setThemeChoice}
          onToggleSidebar={() => setCollapsed((value) => !value)}
          onOpenAccount={() => setAccountOpen(true)}
          onNavigate={setPage}
        />
        <div className="workspace-searchbar">
          <label className="search">
            <Search size={14} aria-hidden="true" />
            <input
              ref={searchBox}
              type="search"
              aria-label="Search products"
              placeholder="Search or scan barcode"
              value={search}
              onChange={(event) => changeSearch(event.target.value)}
            />
            <kbd>Ctrl K</kbd>
          </label>
        </div>
        <div className="page-title">
          <div>
            <p className="eyebrow">A PLACE FOR EVERYTHING</p>
            <h1>{info.title}</h1>
            <p className="subtitle">{info.subtitle}</p>
          </div>
          <div className="actions">
            {EXPORT_PAGES.includes(page) && (
              <button type="button" className="button secondary" onClick={() => void exportCsv(page)}>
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
              <button type="button" className="button primary" disabled={active.length === 0} onClick={openMovementDialog}>
                <Plus size={15} aria-hidden="true" />
                Record movement
              </button>
            )}
          </div>
        </div>
        {dialog === null && error !== '' && (
          <div className="error page-error" role="alert">
            <span>{error}</span>
            <button type="button" className="button secondary compact" onClick={() => void refreshSnapshot()}>
              Retry
            </button>
          </div>
        )}
        <section className="page-section" aria-label={page}>
          {loading ? (
            <div className="panel empty" role="status">
              Loading your local inventory…
            </div>
          ) : (
            pageContent()
          )}
        </section>
        <footer>
          <span>QUARNO ORVEX</span>
          <span>SPACE TO GROW. CLARITY TO MOVE.</span>
          <span>FOUNDATION · 0.1</span>
        </footer>
      </main>
      {dialog?.kind === 'product' && (
        <EditDialog key={dialog.opening} title={dialog.product ? 'Edit product' : 'Add a product'} busy={busy} error={error} onClose={closeDialog} onSubmit={saveDialog}>
          <ProductFields product={dialog.product} minimumStock={preferences.minimumStock} />
        </EditDialog>
      )}
      {dialog?.kind === 'movement' && (
        <EditDialog key={dialog.opening} title="Record stock movement" busy={busy} error={error} onClose={closeDialog} onSubmit={saveDialog}>
          <MovementFields products={active} locations={locations} defaultLocation={defaultLocation} />
        </EditDialog>
      )}
      <ImportDialog
        open={importOpen}
        locations={locations}
        defaultLocation={defaultLocation}
        onClose={() => setImportOpen(false)}
        onImported={async (result: ImportResult) => {
          await refreshSnapshot();
          showToast(`Imported ${result.imported} products, posted ${result.movements_created} opening balances, skipped ${result.skipped} rows`);
        }}
      />
      {accountOpen && <AccountDialog onClose={() => setAccountOpen(false)} />}
      <PrintPreviewHost />
      {toast !== '' && (
        <div id="toast" role="status" className="visible">
          {toast}
        </div>
      )}
    </div>
  );
}
