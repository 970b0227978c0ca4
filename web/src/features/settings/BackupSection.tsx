// The owner's database backup and restore. The restore's file field is
// visually hidden but stays in the tab order, so "Restore Backup" works by
// keyboard as well as by pointer.
import { Download, HardDriveDownload, Upload } from 'lucide-react';
import type { ChangeEvent } from 'react';
import { BACKUP_ACCEPT } from './backup';
import { SettingsSection } from './SettingsSection';
import type { Backup } from './useBackup';
import { AlertLine } from '@/components/AlertLine';

export function BackupSection({ backup }: { backup: Backup }) {
  const { state } = backup;
  const picked = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.currentTarget.files?.[0] ?? null;
    // Cleared at once, so picking the same file again is a new choice.
    event.currentTarget.value = '';
    if (file !== null) void backup.restore(file);
  };
  return (
    <SettingsSection
      Icon={HardDriveDownload}
      title="Database backup & restore"
      description="Save a complete copy of your local SQLite database or restore from a previous backup."
    >
      <div className="settings-export">
        <div>
          <h3>Full database backup</h3>
          <p>
            Downloads your complete <code>inventory.sqlite3</code> file with all products, movements, partners, and orders.
          </p>
        </div>
        <button type="button" className="button secondary" disabled={state.busy} onClick={() => void backup.download()}>
          <Download size={15} aria-hidden="true" />
          {state.busy ? 'Working…' : 'Download Backup'}
        </button>
      </div>
      <div className="settings-export">
        <div>
          <h3>Restore from backup</h3>
          <p>
            Replaces the current local database with a verified <code>.sqlite3</code> backup file.
          </p>
        </div>
        <label className={state.busy ? 'button secondary file-button disabled' : 'button secondary file-button'}>
          <Upload size={15} aria-hidden="true" />
          Restore Backup
          <input className="visually-hidden" type="file" accept={BACKUP_ACCEPT} disabled={state.busy} onChange={picked} />
        </label>
      </div>
      {state.status !== '' && (
        <p className="settings-help" role="status">
          {state.status}
        </p>
      )}
      <AlertLine text={state.error} />
    </SettingsSection>
  );
}
