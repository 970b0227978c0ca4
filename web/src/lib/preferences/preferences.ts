// Page preferences kept in the web view's local storage: the theme choice
// and the document language for everyone on this web view, and one record
// of inventory and refresh preferences per account. Reading never fails:
// anything missing or malformed gives the default, member by member.
// Single script thread.

export type ThemeChoice = 'light' | 'dark' | 'system';
export type Language = 'en-US' | 'en-GB';

export interface PagePreferences {
  defaultLocation: number;
  minimumStock: number;
  refreshSeconds: number;
}

export const THEME_KEY = 'orvex-theme';
export const LANGUAGE_KEY = 'orvex-language';
export const PREFERENCES_KEY_PREFIX = 'orvex-preferences-';
export const DEFAULT_PREFERENCES: PagePreferences = { defaultLocation: 0, minimumStock: 0, refreshSeconds: 3 };
const REFRESH_CHOICES = [0, 3, 15, 30, 60];
const MAXIMUM_MINIMUM_STOCK = 1_000_000_000;

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Storage that refuses a write leaves the page on its in-memory choice.
export function writeStored(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function readThemeChoice(): ThemeChoice {
  const stored = readStored(THEME_KEY);
  return stored === 'dark' || stored === 'system' ? stored : 'light';
}

// The sign-in screens keep the stored text as it stands.
export function readStoredThemeText(): string {
  const stored = readStored(THEME_KEY);
  return stored === null || stored === '' ? 'light' : stored;
}

export function effectiveTheme(choice: string, systemDark: boolean): string {
  return choice === 'system' ? (systemDark ? 'dark' : 'light') : choice;
}

export function readLanguage(): Language {
  return readStored(LANGUAGE_KEY) === 'en-GB' ? 'en-GB' : 'en-US';
}

export function parsePreferences(text: string | null): PagePreferences {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text === null || text === '' ? '{}' : text);
  } catch {
    return { ...DEFAULT_PREFERENCES };
  }
  if (parsed === null) return { ...DEFAULT_PREFERENCES };
  const stored = parsed as Record<string, unknown>;
  const location = stored.defaultLocation;
  const minimum = stored.minimumStock;
  const refresh = stored.refreshSeconds;
  return {
    defaultLocation: Number.isSafeInteger(location) && (location as number) >= 0 ? (location as number) : 0,
    minimumStock:
      Number.isInteger(minimum) && (minimum as number) >= 0 && (minimum as number) <= MAXIMUM_MINIMUM_STOCK
        ? (minimum as number)
        : 0,
    refreshSeconds: typeof refresh === 'number' && REFRESH_CHOICES.includes(refresh) ? refresh : 3,
  };
}

export function readPreferences(userId: number): PagePreferences {
  return parsePreferences(readStored(PREFERENCES_KEY_PREFIX + String(userId)));
}

export function preferencesText(record: PagePreferences): string {
  return JSON.stringify({
    defaultLocation: record.defaultLocation,
    minimumStock: record.minimumStock,
    refreshSeconds: record.refreshSeconds,
  });
}

export function writePreferences(userId: number, record: PagePreferences): boolean {
  return writeStored(PREFERENCES_KEY_PREFIX + String(userId), preferencesText(record));
}

// One query object for the page's life, as the preference can change while
// the page is open.
export const darkSchemeQuery: MediaQueryList | null =
  typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-color-scheme: dark)')
    : null;
