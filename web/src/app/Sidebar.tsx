// The workspace sidebar: brand, workspace block, the six pages, and at the
// bottom the profile button and the appearance switch.
import { Boxes, Monitor, Moon, Sun } from 'lucide-react';
import { useLayoutEffect, useRef } from 'react';
import { UserAvatar } from '@/components/UserAvatar';
import { useUser } from '@/hooks/useUser';
import { useWorkspace } from '@/hooks/useWorkspace';
import { workspacePages, type WorkspacePageName } from '@/lib/workspace';
import { PAGE_INFO } from './pageInfo';

const THEME_CHOICES = [
  { value: 'light', label: 'Mac Light', short: 'Light', Icon: Sun },
  { value: 'dark', label: 'Mac Dark', short: 'Dark', Icon: Moon },
  { value: 'system', label: 'System', short: 'System', Icon: Monitor },
] as const;

export function Sidebar({ collapsed }: { collapsed: boolean }) {
  const { user } = useUser();
  const { page, navigate, choosePage, themeChoice, setThemeChoice, setAccountOpen } = useWorkspace();

  // Every page scrolls the one window, so a page chosen here would open
  // where the page left was scrolled to, its title and first rows out of
  // sight. Once the chosen page is drawn, and before it is painted, the
  // window goes back to its top. The page shown, chosen again, stays where
  // it is; other ways to a page (the tour, the search, a link on a page)
  // keep the scrolling they do themselves.
  const chosen = useRef<WorkspacePageName | null>(null);
  const choose = (name: WorkspacePageName, open: (name: WorkspacePageName) => void) => {
    chosen.current = name === page ? null : name;
    open(name);
  };
  useLayoutEffect(() => {
    const opened = chosen.current === page;
    chosen.current = null;
    if (opened) window.scrollTo(0, 0);
  }, [page]);

  return (
    <aside className="sidebar glass">
      <a
        className="brand"
        href="#"
        aria-label="Quarno Inventory overview"
        onClick={(event) => {
          event.preventDefault();
          choose('Overview', navigate);
        }}
      >
        <img className="brand-logo" src={collapsed ? '/resources/Logo.svg' : '/resources/MainLogo.svg'} width={56} height={56} alt="" />
        <span className="expanded brand-wordmark">
          <span className="quarno-wordmark" aria-hidden="true" />
          <span className="brand-sub">INVENTORY</span>
        </span>
      </a>
      <div className="workspace">
        <span className="workspace-icon" aria-hidden="true">
          <Boxes size={18} />
        </span>
        <span className="expanded">
          <strong>Inventory workspace</strong>
          <small>ORVEX</small>
        </span>
      </div>
      <p className="nav-label expanded">WORKSPACE</p>
      <nav aria-label="Workspace pages">
        {workspacePages.map((name) => {
          const { Icon } = PAGE_INFO[name];
          return (
            <button
              key={name}
              type="button"
              title={name}
              className={name === page ? 'active' : undefined}
              aria-current={name === page ? 'page' : undefined}
              onClick={() => choose(name, choosePage)}
            >
              <Icon size={19} aria-hidden="true" />
              <span className="expanded">{name}</span>
            </button>
          );
        })}
      </nav>
      <div className="sidebar-bottom">
        <button type="button" className="profile" aria-label="Open your account" aria-haspopup="dialog" aria-controls="account-dialog" onClick={() => setAccountOpen(true)}>
          <UserAvatar />
          <span className="expanded">
            <strong>{user.name}</strong>
            <small>Manage your account</small>
          </span>
        </button>
        <div className="appearance-switch expanded" role="group" aria-label="Appearance">
          {THEME_CHOICES.map(({ value, label, short, Icon }) => (
            <button key={value} type="button" aria-label={label} title={label} aria-pressed={themeChoice === value} onClick={() => setThemeChoice(value)}>
              <Icon size={13} aria-hidden="true" />
              {short}
            </button>
          ))}
        </div>
      </div>
    </aside>
  );
}
