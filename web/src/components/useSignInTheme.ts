// The sign-in screens' theme: the stored text as it stands, applied to the
// body and written back when the screen appears and on every change.
import { useEffect, useState } from 'react';
import { THEME_KEY, darkSchemeQuery, effectiveTheme, readStoredThemeText, writeStored } from '@/lib/preferences';

export function useSignInTheme(): [string, (choice: string) => void] {
  const [choice, setChoice] = useState(readStoredThemeText);
  const [systemDark, setSystemDark] = useState(() => darkSchemeQuery?.matches ?? false);

  useEffect(() => {
    const query = darkSchemeQuery;
    if (!query) return;
    const follow = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);

  useEffect(() => {
    document.body.setAttribute('data-theme', effectiveTheme(choice, systemDark));
    writeStored(THEME_KEY, choice);
  }, [choice, systemDark]);

  return [choice, setChoice];
}
