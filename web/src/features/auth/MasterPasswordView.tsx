// Where an account that came through Google sets the password it will use
// on this computer.
import { ArrowRight } from 'lucide-react';
import type { FormEvent } from 'react';
import { AlertLine } from '@/components/AlertLine';

interface MasterPasswordViewProps {
  email: string;
  busy: boolean;
  error: string;
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
  onBack: () => void;
}

export function MasterPasswordView({ email, busy, error, onSubmit, onBack }: MasterPasswordViewProps) {
  return (
    <>
      <h2>Create your ORVEX master password</h2>
      <p>Use this password with {email} to sign in to ORVEX on this computer.</p>
      <form onSubmit={onSubmit}>
        <fieldset disabled={busy}>
          <label>
            Master password
            <input name="password" type="password" required minLength={12} maxLength={256} autoComplete="new-password" autoFocus />
          </label>
          <p className="settings-help">Use at least 12 characters.</p>
          <label>
            Confirm master password
            <input name="confirmation" type="password" required minLength={12} maxLength={256} autoComplete="new-password" />
          </label>
          <AlertLine text={error} />
          <button type="submit" className="button primary signin-submit">
            <span>{busy ? 'Saving…' : 'Save and continue'}</span>
            <ArrowRight size={18} aria-hidden="true" />
          </button>
          <button type="button" className="button secondary" onClick={onBack}>
            Back to sign in
          </button>
        </fieldset>
      </form>
    </>
  );
}
