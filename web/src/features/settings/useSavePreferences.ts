// Saving the page preferences: stored for this user on this device, then
// shown. A storage that refuses keeps the shown ones and says so.
import { useUser } from '@/hooks/useUser';
import { useWorkspace } from '@/hooks/useWorkspace';
import { writePreferences, type PagePreferences } from '@/lib/preferences';

const PREFERENCES_FAILED = 'Unable to save preferences in this app or browser. Check that local storage is available.';

export function useSavePreferences(): (preferences: PagePreferences) => void {
  const { user } = useUser();
  const { applyPreferences, setError, showToast } = useWorkspace();
  return (record: PagePreferences) => {
    if (!writePreferences(user.id, record)) {
      setError(PREFERENCES_FAILED);
      return;
    }
    applyPreferences(record);
    showToast('Preferences saved');
  };
}
