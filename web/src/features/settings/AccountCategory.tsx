// Account access: the account card's opener, the owner's warehouse profile
// and the password reset panel.
import { ShieldCheck } from 'lucide-react';
import { useUser } from '@/hooks/useUser';
import { useWorkspace } from '@/hooks/useWorkspace';
import { PasswordResetPanel } from './PasswordResetPanel';
import { SettingsSection } from './SettingsSection';
import { WarehouseProfileForm } from './WarehouseProfileForm';

export function AccountCategory() {
  const { user } = useUser();
  const { setAccountOpen } = useWorkspace();
  return (
    <>
      <SettingsSection
        Icon={ShieldCheck}
        title="Account access"
        description="Review your identity and manage access to this workspace."
        action={
          <button type="button" className="button secondary" onClick={() => setAccountOpen(true)}>
            Open account card
          </button>
        }
      />
      {user.role === 'owner' && <WarehouseProfileForm />}
      <PasswordResetPanel />
    </>
  );
}
