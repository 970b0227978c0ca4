// The backup download and restore with their one shared busy flag. The
// state lives with the Settings page, so it survives a change of category
// while a request is under way.
import { useCallback, useState } from 'react';
import { useWrite } from '@/hooks/useWrite';
import { exportBackup, restoreBackup, failureText, SIGNED_OUT_EVENT } from '@/lib/api';
import { saveFile } from '@/lib/files';
import { base64ToBlob, backupFileName, backupFilePieces, RESTORED_ALERT, restoreQuestion } from './backup';

export interface BackupState {
  busy: boolean;
  status: string;
  error: string;
}

export interface Backup {
  state: BackupState;
  download: () => Promise<void>;
  restore: (file: File) => Promise<void>;
}

export function useBackup(): Backup {
  const { busy, run } = useWrite();
  const [outcome, setOutcome] = useState({ status: '', error: '' });

  const download = useCallback(async () => {
    await run(async () => {
      setOutcome({ status: '', error: '' });
      try {
        const file = await base64ToBlob(await exportBackup());
        // A cancelled save dialog says nothing; a failed save shows its reason.
        const saved = await saveFile(file, backupFileName(new Date()));
        if (saved === 'saved') setOutcome({ status: 'Database backup downloaded.', error: '' });
      } catch (failure) {
        setOutcome({ status: '', error: failureText(failure) });
      }
    });
  }, [run]);

  // The alert comes first; the sign-in screen only once it is dismissed.
  const restore = useCallback(
    async (file: File) => {
      if (!window.confirm(restoreQuestion(file.name))) return;
      let restored = false;
      await run(async () => {
        setOutcome({ status: '', error: '' });
        try {
          await restoreBackup(await backupFilePieces(file));
          restored = true;
        } catch (failure) {
          setOutcome({ status: '', error: failureText(failure) });
        }
      });
      if (!restored) return;
      window.alert(RESTORED_ALERT);
      window.dispatchEvent(new Event(SIGNED_OUT_EVENT));
    },
    [run],
  );

  return { state: { busy, ...outcome }, download, restore };
}
