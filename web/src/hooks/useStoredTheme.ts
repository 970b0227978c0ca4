// A theme choice kept under the theme key: read once by `read`, applied to
// the body (following the system's dark setting where the choice says so)
// and written back whenever it or the system's setting changes.
import { useEffect, useState } from 'react';
import { THEME_KEY, darkSchemeQuery, effectiveTheme, writeStored } from '@/lib/preferences';

// Whether the operating system asks for a dark appearance, followed live.
export function useSystemDark(): boolean {
  const [systemDark, setSystemDark] = useState(() => darkSchemeQuery?.matches ?? false);
  useEffect(() => {
    const query = darkSchemeQuery;
    if (!query) return;
    const follow = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);
  return systemDark;
}

export function useStoredTheme<T extends string>(read: () => T): [T, (choice: T) => void] {
  const [choice, setChoice] = useState(read);
  const systemDark = useSystemDark();

  useEffect(() => {
    document.body.setAttribute('data-theme', effectiveTheme(choice, systemDark));
    writeStored(THEME_KEY, choice);
  }, [choice, systemDark]);

  return [choice, setChoice];
}
