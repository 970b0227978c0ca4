// The signed-in workspace as its pages see it: the one snapshot and its
// loads, where the user is, the writes that share the busy flag and the
// error line, the toast, the dialogs the shell draws, the preferences and
// the update check's request to show About. The app's provider owns all of
// it; a page reads it here and never reaches into another page.
import { createContext, useContext } from 'react';
import type { WorkspacePageName } from '@/lib/workspace';
import type { PagePreferences, ThemeChoice } from '@/lib/preferences';
import type { InventorySnapshot, ProductRow } from '@/lib/snapshot';

export type WorkspaceDialog = { kind: 'product'; product: ProductRow | null; opening: number } | { kind: 'movement'; opening: number } | null;

export interface Workspace {
  snapshot: InventorySnapshot;
  loading: boolean;
  lastUpdated: number | null;
  refreshSnapshot: () => Promise<void>;

  page: WorkspacePageName;
  navigate: (page: WorkspacePageName) => void;
  // The sidebar's choice of page, which also clears the search.
  choosePage: (page: WorkspacePageName) => void;
  search: string;
  changeSearch: (text: string) => void;
  showArchived: boolean;
  toggleShowArchived: () => void;
  openProductBySku: (sku: string) => void;

  // A write of the shell runs only while no other one does; its failure
  // goes to the error line. Settles with whether the write ran.
  busy: boolean;
  runWrite: (work: () => Promise<void>) => Promise<boolean>;
  // The shared error line. `setError` reports a failure (or clears the
  // line with ''); a failed CSV save stays through refreshes until the
  // person acts. The line's Retry runs the failed save again while the line
  // holds one (`failedSave` names its file), else loads the snapshot again.
  error: string;
  failedSave: string | null;
  setError: (text: string) => void;
  retryFromErrorLine: () => Promise<void>;
  // The confirmation shown now ('' for none).
  toast: string;
  showToast: (text: string) => void;

  dialog: WorkspaceDialog;
  openProductDialog: (product: ProductRow | null) => void;
  openMovementDialog: () => void;
  closeDialog: () => void;
  importOpen: boolean;
  setImportOpen: (open: boolean) => void;
  accountOpen: boolean;
  setAccountOpen: (open: boolean) => void;

  preferences: PagePreferences;
  // Shows a record the caller has already stored.
  applyPreferences: (preferences: PagePreferences) => void;
  // The preferred location while it still exists, else the first one (0
  // when there is none).
  defaultLocation: number;
  themeChoice: ThemeChoice;
  setThemeChoice: (choice: ThemeChoice) => void;
  systemDark: boolean;

  exportCsv: (page: WorkspacePageName, allProducts?: boolean) => Promise<void>;
  // One object per signed-in workspace, for what a page keeps outside it.
  workspaceKey: object;
  // Increases each time the update check asks to show Settings › About.
  aboutRequest: number;
}

export const WorkspaceContext = createContext<Workspace | null>(null);

export function useWorkspace(): Workspace {
  const value = useContext(WorkspaceContext);
  if (!value) throw new Error('Workspace required');
  return value;
}
