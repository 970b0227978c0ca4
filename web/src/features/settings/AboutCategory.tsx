// About: the program's facts, the desktop update panel (which the app hands
// in) and two shortcuts.
import { Info, ShieldCheck } from 'lucide-react';
import type { ReactNode } from 'react';
import { isDesktopShell, INSTALLED_VERSION } from '@/lib/desktop';
import { SettingsSection } from './SettingsSection';

export function AboutCategory({ updatePanel }: { updatePanel: ReactNode }) {
  const desktop = isDesktopShell();
  const facts = [
    ['Application', desktop ? 'Desktop app' : 'Local web app'],
    ['Workspace storage', 'Shared local database on this computer'],
    ['Inventory access', 'Read and write'],
    ['Stock history', 'Permanent ledger of receipts, issues, and adjustments'],
  ];
  return (
    <SettingsSection Icon={Info} title="QUARNO ORVEX" description={`ORVEX · Version ${INSTALLED_VERSION}`}>
      <dl className="settings-facts">
        {facts.map(([term, value]) => (
          <div key={term}>
            <dt>{term}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <div className="settings-tip">
        <ShieldCheck size={20} aria-hidden="true" />
        <p>Email and password sign-in works offline on this computer. Google sign-in requires internet access.</p>
      </div>
      {updatePanel}
      <h3>Useful shortcuts</h3>
      <dl className="settings-facts">
        <div>
          <dt>Find products</dt>
          <dd>
            <kbd>Ctrl</kbd> + <kbd>K</kbd>
          </dd>
        </div>
        <div>
          <dt>Close a popup</dt>
          <dd>
            <kbd>Esc</kbd>
          </dd>
        </div>
      </dl>
    </SettingsSection>
  );
}
