// The foot of Account access: who is signed in, the password reset form
// and a second sign-out button. A Google-connected account has no current
// password to type; the service asks it to confirm the Google account.
import { useState, type FormEvent } from 'react';
import { UserAvatar } from '@/components/UserAvatar';
import { useUser } from '@/hooks/useUser';
import { useWrite } from '@/hooks/useWrite';
import { resetPassword, failureMessage, failureText } from '@/lib/api';
import { utf8Length } from '@/lib/account';
import { AlertLine } from '@/components/AlertLine';

const MAX_PASSWORD_BYTES = 256;
export const PASSWORD_UPDATED = 'Password updated. Use your new password the next time you sign in to ORVEX.';

export function PasswordResetPanel() {
  const { user, logout } = useUser();
  const [error, setError] = useState('');
  const { busy, run } = useWrite();
  const [formOpen, setFormOpen] = useState(false);
  const [status, setStatus] = useState('');
  const google = user.google_connected;

  const toggle = () => {
    setFormOpen((open) => !open);
    setError('');
    setStatus('');
  };

  const reset = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const fields = new FormData(event.currentTarget);
    const current = google ? '' : String(fields.get('current') ?? '');
    const password = String(fields.get('password') ?? '');
    setError('');
    setStatus('');
    if (password !== String(fields.get('confirmation') ?? '')) {
      setError('Passwords do not match.');
      return;
    }
    if (utf8Length(password) > MAX_PASSWORD_BYTES) {
      setError('Use at most 256 bytes for your password.');
      return;
    }
    await run(async () => {
      try {
        await resetPassword(current, password);
        setFormOpen(false);
        setStatus(PASSWORD_UPDATED);
      } catch (failure) {
        setError(failureMessage(failure));
      }
    });
  };

  const signOut = () =>
    run(async () => {
      try {
        await logout();
      } catch (failure) {
        setError(failureText(failure));
      }
    });

  return (
    <section className="panel settings-panel" aria-label="Password and sign-out">
      <div className="settings-account-summary">
        <UserAvatar />
        <div>
          <h2>{user.name}</h2>
          <p>{user.email}</p>
          <span className="badge account-provider">{user.role === 'owner' ? 'Workspace owner' : 'Workspace member'}</span>
        </div>
      </div>
      <p className="settings-help">{google ? 'Connected with Google.' : 'Signed in with email and password.'}</p>
      <div className="settings-form-actions">
        <button type="button" className="button secondary" disabled={busy} aria-expanded={formOpen} onClick={toggle}>
          {formOpen ? 'Cancel password reset' : 'Reset password'}
        </button>
      </div>
      {formOpen && (
        <form className="signin-content" onSubmit={(event) => void reset(event)}>
          <fieldset disabled={busy}>
            {google ? (
              <p>Confirm your original Google account to reset your ORVEX master password.</p>
            ) : (
              <label>
                Current password
                <input name="current" type="password" required autoComplete="current-password" />
              </label>
            )}
            <label>
              New ORVEX password
              <input name="password" type="password" required minLength={12} maxLength={256} autoComplete="new-password" />
            </label>
            <p className="settings-help">Use at least 12 characters.</p>
            <label>
              Confirm new password
              <input name="confirmation" type="password" required autoComplete="new-password" />
            </label>
            <div className="settings-form-actions">
              <button type="submit" className="button primary">
                {busy ? 'Updating…' : google ? 'Verify with Google and reset' : 'Update password'}
              </button>
            </div>
          </fieldset>
        </form>
      )}
      {status !== '' && (
        <p className="settings-help" role="status">
          {status}
        </p>
      )}
      <div className="settings-form-actions">
        <button type="button" className="button secondary" disabled={busy} onClick={() => void signOut()}>
          Sign out
        </button>
      </div>
      <AlertLine text={error} />
    </section>
  );
}
