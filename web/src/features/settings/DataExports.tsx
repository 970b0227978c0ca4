// Data & exports: the refresh interval and "Refresh now", the three CSV
// reports, and for the owner the database backup and restore.
import { Download, RefreshCw } from 'lucide-react';
import { useUser } from '@/hooks/useUser';
import { useWorkspace } from '@/hooks/useWorkspace';
import { useWrite } from '@/hooks/useWrite';
import type { WorkspacePageName } from '@/lib/workspace';
import { BackupSection } from './BackupSection';
import type { Backup } from './useBackup';
import { SettingsSection } from './SettingsSection';
import { useSavePreferences } from './useSavePreferences';

const REFRESH_CHOICES = [
  { seconds: 3, label: 'Every 3 seconds' },
  { seconds: 15, label: 'Every 15 seconds' },
  { seconds: 30, label: 'Every 30 seconds' },
  { seconds: 60, label: 'Every minute' },
  { seconds: 0, label: 'Manual only' },
];

const REPORTS: { page: WorkspacePageName; description: string }[] = [
  { page: 'Products', description: 'SKU, category, stock on hand, and minimum stock.' },
  { page: 'Stock ledger', description: 'All recorded movements, dates, locations, and references.' },
  { page: 'Warehouse', description: 'Stock on hand, reserved, and available by location.' },
];

function RefreshSection() {
  const { preferences, refreshSnapshot, lastUpdated } = useWorkspace();
  const savePreferences = useSavePreferences();
  const { busy: refreshing, run } = useWrite();
  const refreshNow = () => run(refreshSnapshot);
  return (
    <SettingsSection Icon={RefreshCw} title="Keep your view up to date" description="Control how often this app checks for inventory changes.">
      <label>
        Automatic refresh
        <select
          value={String(preferences.refreshSeconds)}
          onChange={(event) => savePreferences({ ...preferences, refreshSeconds: Number(event.target.value) })}
        >
          {REFRESH_CHOICES.map((choice) => (
            <option key={choice.seconds} value={String(choice.seconds)}>
              {choice.label}
            </option>
          ))}
        </select>
      </label>
      <div className="settings-refresh">
        <p className="settings-help">
          {lastUpdated === null ? 'No successful refresh yet.' : `Last refreshed at ${new Date(lastUpdated).toLocaleTimeString()}`}
        </p>
        <button type="button" className="button secondary" disabled={refreshing} onClick={() => void refreshNow()}>
          <RefreshCw size={15} aria-hidden="true" />
          {refreshing ? 'Refreshing…' : 'Refresh now'}
        </button>
      </div>
    </SettingsSection>
  );
}

// The reports wait, as the pages' own exports do, for a snapshot applied.
function ExportSection() {
  const { exportCsv, lastUpdated } = useWorkspace();
  return (
    <SettingsSection Icon={Download} title="Export your data" description="Download complete CSV reports for spreadsheets and record keeping.">
      {REPORTS.map(({ page, description }) => (
        <div className="settings-export" key={page}>
          <div>
            <h3>{page}</h3>
            <p>{description}</p>
          </div>
          <button type="button" className="button secondary" aria-label={`Export ${page.toLowerCase()} CSV`} disabled={lastUpdated === null} onClick={() => void exportCsv(page, true)}>
            <Download size={15} aria-hidden="true" />
            Export CSV
          </button>
        </div>
      ))}
      <p className="settings-help">Exports include all records, regardless of the current search. CSV reports are not a full database backup.</p>
    </SettingsSection>
  );
}

export function DataExports({ backup }: { backup: Backup }) {
  const { user } = useUser();
  return (
    <>
      <RefreshSection />
      <ExportSection />
      {user.role === 'owner' && <BackupSection backup={backup} />}
    </>
  );
}
