// The workspace's theme: the stored choice read once, normalised, applied
// to the body and written back.
import { useEffect, useState } from 'react';
import { THEME_KEY, darkSchemeQuery, effectiveTheme, readThemeChoice, writeStored } from '@/lib/preferences';

export function useWorkspaceTheme() {
  const [choice, setChoice] = useState(readThemeChoice);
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
  return [choice, setChoice] as const;
}
