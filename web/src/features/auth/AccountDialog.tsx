// The modal account card with the sign-out button.
import { CircleCheck, LogOut } from 'lucide-react';
import { useState } from 'react';
import { FormDialog } from '@/components/FormDialog';
import { useWrite } from '@/hooks/useWrite';
import { failureMessage } from '@/lib/api';
import { UserAvatar } from '@/components/UserAvatar';
import { useUser } from '@/hooks/useUser';
import { AlertLine } from '@/components/AlertLine';

export function AccountDialog({ onClose }: { onClose: () => void }) {
  const { user, logout } = useUser();
  const { busy: signingOut, running, run } = useWrite();
  const [error, setError] = useState('');

  const requestClose = () => {
    if (!running()) onClose();
  };

  const signOut = async () => {
    let signedOut = false;
    await run(async () => {
      setError('');
      try {
        await logout();
        signedOut = true;
      } catch (failure) {
        setError(failureMessage(failure));
      }
    });
    if (signedOut) onClose();
  };

  const owner = user.role === 'owner';
  return (
    <FormDialog
      id="account-dialog"
      className="account-dialog"
      titleId="account-title"
      title={owner ? 'Owner account' : 'Workspace account'}
      eyebrow="IDENTITY & WORKSPACE ACCESS"
      describedBy="account-status"
      headingClassName="account-dialog-heading"
      closeClassName="account-close"
      closeLabel="Close account"
      busy={signingOut}
      onClose={requestClose}
      closeOnBackdrop
      initialFocus={(_dialog, closeButton) => closeButton}
    >
      <div className="account-card account-identity">
        <UserAvatar />
        <div className="account-details">
          <div className="account-name">
            <span>{user.name}</span>
            <span className="account-provider">{user.google_connected ? 'Google connected' : 'Email account'}</span>
          </div>
          <div className="account-email">{user.email}</div>
          <div className="account-role">{owner ? 'Workspace owner' : 'Workspace member'}</div>
        </div>
      </div>
      <div className="account-actions">
        <p id="account-status" className="account-status">
          <CircleCheck size={16} aria-hidden="true" />
          {user.google_connected ? 'Signed in with Google' : 'Signed in with email and password'}
        </p>
        <AlertLine text={error} />
        <button type="button" className="account-signout" disabled={signingOut} onClick={() => void signOut()}>
          <LogOut size={16} aria-hidden="true" />
          {signingOut ? 'Signing out…' : 'Sign out'}
        </button>
      </div>
      <div className="account-dialog-footer">
        <button type="button" className="button secondary" disabled={signingOut} onClick={requestClose}>
          Close
        </button>
      </div>
    </FormDialog>
  );
}
