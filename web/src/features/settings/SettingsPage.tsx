// The "Settings" page: account access, inventory defaults, data and
// exports, appearance and About, one category at a time. It opens on
// Account access, or on About when the update check has asked for it. The
// update panel shown in About comes from the app.
import { Database, Info, Palette, ShieldCheck, Warehouse, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useWorkspace } from '@/hooks/useWorkspace';
import { AboutCategory } from './AboutCategory';
import { AccountCategory } from './AccountCategory';
import { AppearanceChoices } from './AppearanceChoices';
import { DataExports } from './DataExports';
import { InventoryDefaults } from './InventoryDefaults';
import { useBackup } from './useBackup';

type CategoryId = 'account' | 'inventory' | 'data' | 'appearance' | 'about';

type Category = { id: CategoryId; label: string; Icon: LucideIcon };

const CATEGORIES: [Category, ...Category[]] = [
  { id: 'account', label: 'Account access', Icon: ShieldCheck },
  { id: 'inventory', label: 'Inventory defaults', Icon: Warehouse },
  { id: 'data', label: 'Data & exports', Icon: Database },
  { id: 'appearance', label: 'Appearance', Icon: Palette },
  { id: 'about', label: 'About', Icon: Info },
];

// The last About request each workspace has answered, keyed by the
// workspace, so that a request raised just before the page is drawn is
// answered once, and a new workspace starts afresh.
const answeredAboutRequests = new WeakMap<object, number>();

function useAboutRequest(): { aboutRequested: boolean; aboutRequest: number } {
  const { workspaceKey: key, aboutRequest } = useWorkspace();
  const fresh = aboutRequest !== (answeredAboutRequests.get(key) ?? 0);
  useEffect(() => {
    answeredAboutRequests.set(key, aboutRequest);
  }, [key, aboutRequest]);
  return { aboutRequested: fresh, aboutRequest };
}

export function SettingsPage({ updatePanel }: { updatePanel: ReactNode }) {
  const { aboutRequested, aboutRequest } = useAboutRequest();
  const [category, setCategory] = useState<CategoryId>(aboutRequested ? 'about' : 'account');
  const backup = useBackup();
  const region = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (aboutRequested) setCategory('about');
  }, [aboutRequested, aboutRequest]);

  useEffect(() => {
    region.current?.scrollTo({ top: 0 });
  }, [category]);

  const selected = CATEGORIES.find((entry) => entry.id === category) ?? CATEGORIES[0];
  return (
    <div className="workspace-settings">
      <nav className="settings-navigation" aria-label="Settings categories">
        {CATEGORIES.map(({ id, label, Icon }) => (
          <button key={id} type="button" aria-pressed={id === category} aria-controls="settings-content" onClick={() => setCategory(id)}>
            <Icon size={18} aria-hidden="true" />
            {label}
          </button>
        ))}
        <p className="settings-navigation-note">Make everyday work feel familiar.</p>
      </nav>
      <div ref={region} id="settings-content" className="settings-content" role="region" tabIndex={0} aria-label={`${selected.label} settings`}>
        {category === 'account' && <AccountCategory />}
        {category === 'inventory' && <InventoryDefaults />}
        {category === 'data' && <DataExports backup={backup} />}
        {category === 'appearance' && <AppearanceChoices />}
        {category === 'about' && <AboutCategory updatePanel={updatePanel} />}
        <p className="settings-scope">
          Appearance is saved for this app or browser. Inventory and refresh preferences are saved for your account here.
        </p>
      </div>
    </div>
  );
}
