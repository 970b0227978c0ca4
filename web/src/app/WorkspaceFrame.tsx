// The signed-in frame that the workspace pages will fill: the top bar with
// the window controls and the account button, and the account card.
import { useState } from 'react';
import { WindowControls } from '@/components/WindowControls';
import { AccountDialog } from '@/features/auth/AccountDialog';
import { UserAvatar } from '@/features/auth/UserAvatar';
import { useUser } from '@/features/auth/UserContext';
import { useWorkspaceTheme } from './useWorkspaceTheme';

export function WorkspaceFrame() {
  const { user } = useUser();
  const [accountOpen, setAccountOpen] = useState(false);
  useWorkspaceTheme();
  return (
    <div className="workspace-frame">
      <header className="workspace-topbar">
        <span className="eyebrow">QUARNO ORVEX</span>
        <button type="button" className="header-account" aria-label="Open account" onClick={() => setAccountOpen(true)}>
          <UserAvatar small />
        </button>
        <WindowControls />
      </header>
      <main className="workspace-main">
        <h1>Welcome, {user.name}</h1>
      </main>
      {accountOpen && <AccountDialog onClose={() => setAccountOpen(false)} />}
    </div>
  );
}
