// The workspace's theme: the stored choice read once, normalised, applied
// to the body and written back.
import { readThemeChoice } from '@/lib/preferences';
import { useStoredTheme } from '@/hooks/useStoredTheme';

export function useWorkspaceTheme() {
  return useStoredTheme(readThemeChoice);
}
