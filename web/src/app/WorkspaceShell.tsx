// The signed-in workspace's frame: sidebar, top bar, search, page header,
// the error line, the page itself and the dialogs and toast above it.
import { useState } from 'react';
import { PrintPreviewHost } from '@/components/PrintPreviewHost';
import { AccountDialog } from '@/features/auth/AccountDialog';
import { ImportDialog } from '@/features/import/ImportDialog';
import { MovementDialog } from '@/features/ledger/MovementDialog';
import { ProductDialog } from '@/features/products/ProductDialog';
import { ProductSearchBox } from '@/features/products/ProductSearchBox';
import { useWorkspace } from '@/hooks/useWorkspace';
import type { ImportResult } from '@/lib/snapshot';
import { PageHeader } from './PageHeader';
import { WorkspacePage } from './routes';
import { Sidebar } from './Sidebar';
import { WorkspaceTopBar } from './WorkspaceTopBar';
import { AlertLine } from '@/components/AlertLine';

export function WorkspaceShell() {
  const { page } = useWorkspace();
  const [collapsed, setCollapsed] = useState(false);
  const shellClass = ['shell', collapsed ? 'compact' : '', page === 'Settings' ? 'settings-shell' : ''].filter(Boolean).join(' ');
  return (
    <div className={shellClass}>
      <Sidebar collapsed={collapsed} />
      <main>
        <WorkspaceTopBar onToggleSidebar={() => setCollapsed((value) => !value)} />
        <div className="workspace-searchbar">
          <ProductSearchBox />
        </div>
        <PageHeader />
        <ErrorLine />
        <PageSection />
        <footer>
          <span>QUARNO ORVEX</span>
          <span>SPACE TO GROW. CLARITY TO MOVE.</span>
          <span>FOUNDATION · 0.1</span>
        </footer>
      </main>
      <WorkspaceDialogs />
      <PrintPreviewHost />
      <Toast />
    </div>
  );
}

// The shared error line, with Retry; inside an open dialog the dialog shows
// it instead. The text of a failed save is the shell's own, so the report
// that failed is named on the button, which saves it again.
function ErrorLine() {
  const { dialog, error, failedSave, retryFromErrorLine } = useWorkspace();
  if (dialog !== null) return null;
  const title = failedSave === null ? undefined : `Save ${failedSave} again`;
  const retry = (
    <button type="button" className="button secondary compact" title={title} onClick={() => void retryFromErrorLine()}>
      Retry
    </button>
  );
  return <AlertLine text={error} className="page-error" action={retry} />;
}

function PageSection() {
  const { page, loading } = useWorkspace();
  return (
    <section className="page-section" aria-label={page}>
      {loading ? (
        <div className="panel empty" role="status">
          Loading your local inventory…
        </div>
      ) : (
        <WorkspacePage page={page} />
      )}
    </section>
  );
}

function WorkspaceDialogs() {
  const { dialog, importOpen, setImportOpen, accountOpen, setAccountOpen, snapshot, defaultLocation, refreshSnapshot, showToast } = useWorkspace();
  return (
    <>
      {dialog?.kind === 'product' && <ProductDialog key={dialog.opening} product={dialog.product} />}
      {dialog?.kind === 'movement' && <MovementDialog key={dialog.opening} />}
      <ImportDialog
        open={importOpen}
        locations={snapshot.operations.locations}
        defaultLocation={defaultLocation}
        onClose={() => setImportOpen(false)}
        onImported={async (result: ImportResult) => {
          await refreshSnapshot();
          showToast(`Imported ${result.imported} products, posted ${result.movements_created} opening balances, skipped ${result.skipped} rows`);
        }}
      />
      {accountOpen && <AccountDialog onClose={() => setAccountOpen(false)} />}
    </>
  );
}

function Toast() {
  const { toast } = useWorkspace();
  if (toast === '') return null;
  return (
    <div id="toast" role="status" className="visible">
      {toast}
    </div>
  );
}
