// The modal account card with the sign-out button.
import { CircleCheck, LogOut, X } from 'lucide-react';
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { useModalDialog } from '@/hooks/useModalDialog';
import { useWrite } from '@/hooks/useWrite';
import { failureMessage } from '@/lib/failure';
import { UserAvatar } from '@/components/UserAvatar';
import { useUser } from '@/hooks/useUser';
import { AlertLine } from '@/components/AlertLine';

export function AccountDialog({ onClose }: { onClose: () => void }) {
  const { user, logout } = useUser();
  const { busy: signingOut, running, run } = useWrite();
  const [error, setError] = useState('');
  const { dialog, dismiss } = useModalDialog(true, { onDismiss: onClose, held: running });
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => closeButton.current?.focus(), []);

  const requestClose = () => {
    if (!running()) onClose();
  };

  const onBackdropClick = (event: MouseEvent<HTMLDialogElement>) => {
    if (event.target !== event.currentTarget) return;
    const box = event.currentTarget.getBoundingClientRect();
    const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) requestClose();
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
    <dialog
      ref={dialog}
      id="account-dialog"
      className="account-dialog"
      aria-labelledby="account-title"
      aria-describedby="account-status"
      {...dismiss}
      onClick={onBackdropClick}
    >
      <div className="account-dialog-heading">
        <div>
          <p className="eyebrow">IDENTITY &amp; WORKSPACE ACCESS</p>
          <h2 id="account-title">{owner ? 'Owner account' : 'Workspace account'}</h2>
        </div>
        <button ref={closeButton} type="button" className="account-close" aria-label="Close account" disabled={signingOut} onClick={requestClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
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
    </dialog>
  );
}
