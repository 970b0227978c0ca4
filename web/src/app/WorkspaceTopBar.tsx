// The bar across the top of the workspace: breadcrumb and sidebar toggle,
// connection pill, light and dark buttons, language, shortcuts, the guided
// tour, account and sign-out, and the window controls. In the desktop
// program a press on the bare bar drags the window.
import { BookOpen, DoorOpen, Keyboard, Moon, PanelLeft, Sun } from 'lucide-react';
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { WindowControls } from '@/components/WindowControls';
import { FormDialog } from '@/components/FormDialog';
import { UserAvatar } from '@/components/UserAvatar';
import { useUser } from '@/hooks/useUser';
import { useWorkspace } from '@/hooks/useWorkspace';
import { useWrite } from '@/hooks/useWrite';
import { GuidedTour } from '@/features/tour/GuidedTour';
import { failureText } from '@/lib/api';
import type { WorkspacePageName } from '@/lib/workspace';
import { effectiveTheme, LANGUAGE_KEY, readLanguage, writeStored, type Language } from '@/lib/preferences';
import { currentWindow, isDesktopShell } from '@/lib/desktop';
import { AlertLine } from '@/components/AlertLine';

type Panel = 'shortcuts' | 'guide' | null;

function useOnline(): boolean {
  const [online, setOnline] = useState(() => navigator.onLine);
  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener('online', up);
    window.addEventListener('offline', down);
    return () => {
      window.removeEventListener('online', up);
      window.removeEventListener('offline', down);
    };
  }, []);
  return online;
}

export function WorkspaceTopBar({ onToggleSidebar }: { onToggleSidebar: () => void }) {
  const { user, logout } = useUser();
  const { page, navigate: onNavigate, setAccountOpen } = useWorkspace();
  const [language, setLanguage] = useState<Language>(readLanguage);
  const [panel, setPanel] = useState<Panel>(null);
  const { busy: signingOut, run } = useWrite();
  const [error, setError] = useState('');
  const guideButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    document.documentElement.lang = language;
    writeStored(LANGUAGE_KEY, language);
  }, [language]);

  const startDrag = (event: MouseEvent<HTMLElement>) => {
    if (!isDesktopShell() || event.button !== 0 || event.target !== event.currentTarget) return;
    currentWindow()
      .startDragging()
      .catch((failure) => setError(failureText(failure)));
  };

  const signOut = () =>
    run(async () => {
      setError('');
      try {
        await logout();
      } catch (failure) {
        setError(failureText(failure));
      }
    });

  const closeGuide = () => {
    setPanel(null);
    guideButton.current?.focus();
  };

  return (
    <>
      <header className="workspace-topbar" onMouseDown={startDrag}>
        <Breadcrumb page={page} onToggleSidebar={onToggleSidebar} onHome={() => onNavigate('Overview')} />
        <div className="topbar-controls">
          <ConnectionPill />
          <ThemeButtons />
          <select className="topbar-language" aria-label="Language" value={language} onChange={(event) => setLanguage(event.target.value as Language)}>
            <option value="en-US">English (US)</option>
            <option value="en-GB">English (UK)</option>
          </select>
          <button type="button" className="topbar-pill" onClick={() => setPanel('shortcuts')}>
            <Keyboard size={14} aria-hidden="true" />
            Shortcuts
          </button>
          <button
            ref={guideButton}
            type="button"
            className="topbar-pill"
            onClick={() => {
              setPanel('guide');
              onNavigate('Overview');
            }}
          >
            <BookOpen size={14} aria-hidden="true" />
            Guide
          </button>
          <button type="button" className="header-account" aria-label="Open your account" title="Your account" onClick={() => setAccountOpen(true)}>
            <UserAvatar small />
          </button>
          <button type="button" className="topbar-signout" disabled={signingOut} onClick={() => void signOut()}>
            <DoorOpen size={15} aria-hidden="true" />
            {signingOut ? 'Signing out…' : 'Sign out'}
          </button>
        </div>
        <WindowControls />
      </header>
      <AlertLine text={error} className="topbar-error" />
      {panel === 'shortcuts' && <ShortcutsDialog onClose={() => setPanel(null)} />}
      {panel === 'guide' && <GuidedTour owner={user.role === 'owner'} onNavigate={onNavigate} onClose={closeGuide} />}
    </>
  );
}

function Breadcrumb({ page, onToggleSidebar, onHome }: { page: WorkspacePageName; onToggleSidebar: () => void; onHome: () => void }) {
  return (
    <div className="topbar-breadcrumb">
      <button type="button" className="icon-button" aria-label="Toggle sidebar" title="Toggle sidebar" onClick={onToggleSidebar}>
        <PanelLeft size={17} aria-hidden="true" />
      </button>
      <button type="button" className="topbar-home" onClick={onHome}>
        Quarno ORVEX
      </button>
      <span className="topbar-separator" aria-hidden="true">
        /
      </span>
      <strong className="topbar-current">{page}</strong>
    </div>
  );
}

function ConnectionPill() {
  const online = useOnline();
  return (
    <span
      role="status"
      className={online ? 'connection-pill online' : 'connection-pill offline'}
      title={online ? 'Network connection available' : 'Network connection unavailable'}
    >
      {online ? 'Online' : 'Offline'}
    </span>
  );
}

// Light and dark only; the sidebar and Settings also offer System.
function ThemeButtons() {
  const { themeChoice, systemDark, setThemeChoice } = useWorkspace();
  const theme = effectiveTheme(themeChoice, systemDark);
  return (
    <div className="topbar-theme" role="group" aria-label="Color theme">
      <button type="button" aria-pressed={theme === 'light'} onClick={() => setThemeChoice('light')}>
        <Sun size={13} aria-hidden="true" />
        Light
      </button>
      <button type="button" aria-pressed={theme === 'dark'} onClick={() => setThemeChoice('dark')}>
        <Moon size={13} aria-hidden="true" />
        Dark
      </button>
    </div>
  );
}

function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  return (
    <FormDialog className="topbar-help" titleId="shortcuts-title" title="Keyboard shortcuts" onClose={onClose} initialFocus={(_dialog, close) => close}>
      <dl className="shortcut-list">
        <div>
          <dt>Search products or scan a barcode</dt>
          <dd>
            <kbd>Ctrl / ⌘ + K</kbd>
          </dd>
        </div>
        <div>
          <dt>Close the current dialog</dt>
          <dd>
            <kbd>Esc</kbd>
          </dd>
        </div>
        <div>
          <dt>Move between controls</dt>
          <dd>
            <kbd>Tab</kbd> / <kbd>Shift + Tab</kbd>
          </dd>
        </div>
      </dl>
    </FormDialog>
  );
}
