// The sign-in screens' theme: the stored text as it stands, applied to the
// body and written back when the screen appears and on every change.
import { readStoredThemeText } from '@/lib/preferences';
import { useStoredTheme } from './useStoredTheme';

export function useSignInTheme(): [string, (choice: string) => void] {
  return useStoredTheme(readStoredThemeText);
}
