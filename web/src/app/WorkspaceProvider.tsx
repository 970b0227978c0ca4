// The signed-in workspace's state and the operations its pages share: the
// one snapshot and the polling that keeps it fresh, where the user is, the
// shell's writes with their busy flag and error line, the toast, the
// dialogs, the preferences and the update check. Created afresh for each
// signed-in user; pages read it through `useWorkspace()` and `useUser()`.
import { startTransition, useCallback, useEffect, useMemo, useReducer, useRef, useState, type ReactNode } from 'react';
import { productSearch, visibleProducts } from '@/features/products/search';
import { DesktopUpdateContext, useDesktopUpdateState } from '@/features/updates/useDesktopUpdateState';
import { useSystemDark } from '@/hooks/useStoredTheme';
import { UserContext, type UserContextValue } from '@/hooks/useUser';
import { WorkspaceContext, type Workspace, type WorkspaceDialog } from '@/hooks/useWorkspace';
import { useWrite } from '@/hooks/useWrite';
import { downloadText, exportFileName, reportText } from '@/lib/files';
import { NO_ERROR, nextErrorLine, type ErrorLineEvent, type WorkspacePageName } from '@/lib/workspace';
import { failureText } from '@/lib/api';
import { readPreferences, type PagePreferences } from '@/lib/preferences';
import type { InventorySnapshot, LocationRow, ProductRow } from '@/lib/snapshot';
import { usePolling } from './usePolling';
import { useSnapshot } from './useSnapshot';
import { useToast } from './useToast';
import { useWorkspaceTheme } from './useWorkspaceTheme';

// Where the user is: the page, the product search and its archive toggle.
// Typing a search or opening a product by its SKU goes to the catalogue.
function useNavigation() {
  const [page, setPage] = useState<WorkspacePageName>('Overview');
  const [search, setSearch] = useState('');
  const [showArchived, setShowArchived] = useState(false);
  const toggleShowArchived = useCallback(() => setShowArchived((shown) => !shown), []);

  // A page chosen in the sidebar is drawn as a transition: a page of many
  // rows (Warehouse holds every balance, order and count) is then worked
  // out in slices between which the window keeps answering, and shown
  // whole once it is ready.
  const choosePage = (name: WorkspacePageName) =>
    startTransition(() => {
      setPage(name);
      setSearch('');
    });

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

  return { page, navigate: setPage, choosePage, search, changeSearch, showArchived, toggleShowArchived, openProductBySku };
}

// A write of the shell: busy until the write and whatever it awaits
// afterwards (the reload) are over; a failure goes to the error line.
function useShellWrite(setError: (text: string) => void) {
  const { busy, run } = useWrite();
  const runWrite = (work: () => Promise<void>) =>
    run(async () => {
      try {
        await work();
      } catch (failure) {
        setError(failureText(failure));
      }
    });
  return { busy, runWrite };
}

// The product and movement dialog (one at a time, each opening drawn
// afresh), the import dialog and the account card.
function useDialogs(setError: (text: string) => void) {
  const [dialog, setDialog] = useState<WorkspaceDialog>(null);
  const openings = useRef(0);
  const [importOpen, setImportOpen] = useState(false);
  const [accountOpen, setAccountOpen] = useState(false);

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

  return { dialog, openProductDialog, openMovementDialog, closeDialog, importOpen, setImportOpen, accountOpen, setAccountOpen };
}

function useDefaultLocation(locations: LocationRow[], preferred: number): number {
  return useMemo(() => {
    if (locations.some((location) => location.id === preferred)) return preferred;
    return locations[0]?.id ?? 0;
  }, [locations, preferred]);
}

// A page's CSV report; the toast only once the file is saved, and a
// cancelled save says nothing. A failed save stays on the error line until
// the person acts (see errorLine.ts), holding the report it failed to save:
// the line's Retry offers that same text under the same name again, so the
// file that reaches the disk is the one the person asked for. The
// catalogue's report lists what the search as typed finds, which the list
// on screen may not have caught up with yet.
function useExport(snapshot: InventorySnapshot, search: string, showArchived: boolean, report: (event: ErrorLineEvent) => void, showToast: (text: string) => void) {
  const save = async (text: string, file: string): Promise<void> => {
    report({ kind: 'save-started' });
    try {
      if ((await downloadText(text, file)) === 'saved') {
        report({ kind: 'save-succeeded' });
        showToast('CSV exported');
      }
    } catch (failure) {
      report({ kind: 'save-failed', text: failureText(failure), retry: { file, run: () => save(text, file) } });
    }
  };
  return async (name: WorkspacePageName, allProducts = false) => {
    const listed = visibleProducts(productSearch(snapshot.products), search, showArchived);
    return save(await reportText(name, snapshot, listed, allProducts), exportFileName(name));
  };
}

export function WorkspaceProvider({ session, children }: { session: UserContextValue; children: ReactNode }) {
  const { page, navigate, ...navigation } = useNavigation();
  const [preferences, applyPreferences] = useState<PagePreferences>(() => readPreferences(session.user.id));
  const [themeChoice, setThemeChoice] = useWorkspaceTheme();
  const systemDark = useSystemDark();
  const [errorLine, reportError] = useReducer(nextErrorLine, NO_ERROR);
  const { snapshot, loading, lastUpdated, refreshSnapshot, schedule } = useSnapshot(reportError);
  // What the shell's writes, dialogs and pages say: a failure takes the
  // line's place, an empty text clears it.
  const setError = useCallback((text: string) => reportError(text === '' ? { kind: 'cleared' } : { kind: 'failed', text }), []);
  // Retry runs again what failed: the save the line holds, else the load.
  const failedSave = errorLine.retry;
  const retryFromErrorLine = useCallback(() => {
    reportError({ kind: 'retried' });
    return failedSave ? failedSave.run() : refreshSnapshot();
  }, [failedSave, refreshSnapshot]);
  const { busy, runWrite } = useShellWrite(setError);
  const dialogs = useDialogs(setError);
  const [toast, showToast] = useToast();
  const [aboutRequest, setAboutRequest] = useState(0);
  const [workspaceKey] = useState(() => ({}));

  const showAbout = useCallback(() => {
    setAboutRequest((count) => count + 1);
    navigate('Settings');
  }, [navigate]);
  const updateState = useDesktopUpdateState(showAbout);
  const defaultLocation = useDefaultLocation(snapshot.operations.locations, preferences.defaultLocation);
  const exportCsv = useExport(snapshot, navigation.search, navigation.showArchived, reportError, showToast);

  // The first load waits for no one: drawn as a transition, as timed ones.
  useEffect(() => {
    void schedule.refresh();
  }, [schedule]);

  usePolling(!busy && dialogs.dialog === null && !dialogs.importOpen && !dialogs.accountOpen, preferences.refreshSeconds, schedule);

  const workspace: Workspace = {
    snapshot,
    loading,
    lastUpdated,
    refreshSnapshot,
    page,
    navigate,
    ...navigation,
    busy,
    runWrite,
    error: errorLine.text,
    failedSave: failedSave?.file ?? null,
    setError,
    retryFromErrorLine,
    toast,
    showToast,
    ...dialogs,
    preferences,
    applyPreferences,
    defaultLocation,
    themeChoice,
    setThemeChoice,
    systemDark,
    exportCsv,
    workspaceKey,
    aboutRequest,
  };
  return (
    <UserContext.Provider value={session}>
      <WorkspaceContext.Provider value={workspace}>
        <DesktopUpdateContext.Provider value={updateState}>{children}</DesktopUpdateContext.Provider>
      </WorkspaceContext.Provider>
    </UserContext.Provider>
  );
}
