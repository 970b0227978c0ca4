// The backup download and restore with their one shared busy flag. The
// state lives with the Settings page, so it survives a change of category
// while a request is under way.
import { useCallback, useRef, useState } from 'react';
import { failureText } from '@/lib/failure';
import { inventoryRequest, SIGNED_OUT_EVENT } from '@/lib/request';
import { saveFile } from '@/lib/download';
import { backupBlob, backupFileName, backupFilePieces, RESTORED_ALERT, restoreQuestion } from './backup';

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
  const [state, setState] = useState<BackupState>({ busy: false, status: '', error: '' });
  const guard = useRef(false);

  const begin = useCallback(() => {
    if (guard.current) return false;
    guard.current = true;
    setState({ busy: true, status: '', error: '' });
    return true;
  }, []);
  const end = useCallback((outcome: Partial<BackupState>) => {
    guard.current = false;
    setState((current) => ({ ...current, ...outcome, busy: false }));
  }, []);

  const download = useCallback(async () => {
    if (!begin()) return;
    try {
      const file = await backupBlob(await inventoryRequest('export_backup'));
      // A cancelled save dialog says nothing; a failed save shows its reason.
      const outcome = await saveFile(file, backupFileName(new Date()));
      end(outcome === 'saved' ? { status: 'Database backup downloaded.' } : {});
    } catch (failure) {
      end({ error: failureText(failure) });
    }
  }, [begin, end]);

  // The alert comes first; the sign-in screen only once it is dismissed.
  const restore = useCallback(
    async (file: File) => {
      if (!window.confirm(restoreQuestion(file.name))) return;
      if (!begin()) return;
      try {
        await inventoryRequest('restore_backup', { data_base64: await backupFilePieces(file) });
      } catch (failure) {
        end({ error: failureText(failure) });
        return;
      }
      end({});
      window.alert(RESTORED_ALERT);
      window.dispatchEvent(new Event(SIGNED_OUT_EVENT));
    },
    [begin, end],
  );

  return { state, download, restore };
}
