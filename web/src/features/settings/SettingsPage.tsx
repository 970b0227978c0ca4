// The "Settings" page: account access, inventory defaults, appearance, data
// and exports, and About.
import type { PagePreferences, ThemeChoice } from '@/lib/preferences';
import type { LocationRow } from '@/lib/snapshot';
import type { WorkspacePageName } from '@/lib/pages';
import type { DesktopUpdateState } from '@/features/updates/desktopUpdateState';

export interface SettingsPageProps {
  themeChoice: ThemeChoice;
  systemPrefersDark: boolean;
  setThemeChoice: (choice: ThemeChoice) => void;
  preferences: PagePreferences;
  savePreferences: (preferences: PagePreferences) => void;
  locations: LocationRow[];
  exportCsv: (page: WorkspacePageName, allProducts: boolean) => void;
  refreshSnapshot: () => Promise<void>;
  lastUpdated: number | null;
  desktop: boolean;
  openAccount: () => void;
  updateState: DesktopUpdateState;
  // Increases each time the update check asks to show the About category.
  aboutRequest: number;
}

export function SettingsPage(_props: SettingsPageProps) {
  return <section className="panel empty">Settings</section>;
}
