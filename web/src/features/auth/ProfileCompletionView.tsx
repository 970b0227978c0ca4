// Where a signed-in account without business details supplies them.
import { ArrowRight, Check } from 'lucide-react';
import type { FormEvent } from 'react';
import { DEFAULT_BUSINESS_TYPE, DEFAULT_COUNTRY } from './options';
import { ProfileFields } from './ProfileFields';
import { SignInLayout } from './SignInLayout';
import { AlertLine } from '@/components/AlertLine';

export interface ProfileToComplete {
  email: string;
  name: string;
  picture: string | null;
}

interface ProfileCompletionViewProps {
  profile: ProfileToComplete;
  theme: string;
  onTheme: (choice: string) => void;
  busy: boolean;
  error: string;
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
  onCancel: () => void;
}

export function ProfileCompletionView({ profile, theme, onTheme, busy, error, onSubmit, onCancel }: ProfileCompletionViewProps) {
  const story = (
    <>
      <h1>Set Up Your Store Profile</h1>
      <p>Your Google sign-in is verified. Add the business details that your inventory records will carry.</p>
      <ol className="setup-steps-list">
        <li className="setup-step-item done">
          <Check size={16} aria-hidden="true" /> Google identity verified
        </li>
        <li className="setup-step-item current">
          <span className="step-bullet">2</span> Store &amp; customer profile
        </li>
      </ol>
    </>
  );
  return (
    <SignInLayout story={story} theme={theme} onTheme={onTheme}>
      <h2>Setup your business</h2>
      <p>Tell us about your store so that documents and records carry the right details.</p>
      <div className="google-chip">
        {profile.picture ? (
          <img className="google-chip-avatar" src={profile.picture} alt="" referrerPolicy="no-referrer" />
        ) : (
          <span className="google-chip-avatar">{(Array.from(profile.name)[0] ?? '').toUpperCase()}</span>
        )}
        <span className="google-chip-info">
          <strong>{profile.name}</strong>
          <span>{profile.email} · Verified</span>
        </span>
      </div>
      <form onSubmit={onSubmit}>
        <fieldset disabled={busy}>
          <ProfileFields
            start={{
              business: '',
              name: profile.name,
              email: profile.email,
              emailLabel: 'Registered email (from Google)',
              phone: '',
              country: DEFAULT_COUNTRY,
              businessType: DEFAULT_BUSINESS_TYPE,
              line1: '',
              line2: '',
              countryLabel: 'Country select *',
              businessTypeLabel: 'Business type set *',
            }}
          />
          <AlertLine text={error} />
          <button type="submit" className="button primary signin-submit">
            <span>{busy ? 'Saving…' : 'Complete Setup & Launch Inventory'}</span>
            <ArrowRight size={18} aria-hidden="true" />
          </button>
        </fieldset>
      </form>
      <button type="button" className="signin-back-btn" disabled={busy} onClick={onCancel}>
        ← Cancel &amp; return to sign in
      </button>
    </SignInLayout>
  );
}
