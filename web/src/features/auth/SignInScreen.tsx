// What the page shows while nobody is signed in: password sign-in and
// sign-up, Google sign-in, and the follow-up views an answer asks for.
import { useEffect, useState, type FormEvent } from 'react';
import { useSignInTheme } from '@/hooks/useSignInTheme';
import { failureMessage, failureText } from '@/lib/failure';
import { composeAddress, utf8Length, type User } from '@/lib/profile';
import { signInConfig, signInStep, type SignInAnswer, type SignInConfig, type SignInStepRequest } from '@/lib/api';
import { ApprovalScreen } from './ApprovalScreen';
import { fieldText } from './fields';
import { MasterPasswordView } from './MasterPasswordView';
import { DEFAULT_BUSINESS_TYPE, DEFAULT_COUNTRY } from './options';
import { ProfileCompletionView, type ProfileToComplete } from './ProfileCompletionView';
import { SignInForm, type SignInMode } from './SignInForm';
import { SignInLayout } from './SignInLayout';
import { AWAITING_APPROVAL_MESSAGE, nextSignInStep, type ApprovalAccount } from './signInAnswer';

export const PASSWORDS_DIFFER = 'Passwords do not match.';
export const MASTER_PASSWORD_TOO_LONG = 'Use at most 256 bytes for your master password.';
const MASTER_PASSWORD_MAX_BYTES = 256;

interface SignInScreenProps {
  onLogin: (user: User) => void;
  initialError: string;
}

export function SignInScreen({ onLogin, initialError }: SignInScreenProps) {
  const [approval, setApproval] = useState<ApprovalAccount | null>(null);
  const [profile, setProfile] = useState<ProfileToComplete | null>(null);
  const [setup, setSetup] = useState<{ ticket: string; email: string } | null>(null);
  const [mode, setMode] = useState<SignInMode>('sign-in');
  const [passwordShown, setPasswordShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [googleWait, setGoogleWait] = useState(false);
  const [error, setError] = useState(initialError);
  const [config, setConfig] = useState<SignInConfig | null>(null);
  const [theme, setTheme] = useSignInTheme();

  useEffect(() => {
    let current = true;
    signInConfig()
      .then((answer) => current && setConfig(answer))
      .catch((failure) => current && setError(failureText(failure)));
    return () => {
      current = false;
    };
  }, []);

  const handleAnswer = (answer: SignInAnswer) => {
    const step = nextSignInStep(answer);
    if (step.kind === 'master-password') {
      setSetup({ ticket: step.ticket, email: step.email });
      return;
    }
    setSetup(null);
    if (step.kind === 'complete-profile') {
      setProfile({ email: step.email, name: step.name, picture: step.picture });
      setError('');
    } else if (step.kind === 'signed-in') {
      onLogin(step.user);
    } else if (step.kind === 'approval') {
      setApproval(step.account);
    } else if (step.kind === 'awaiting-approval-message') {
      setError(AWAITING_APPROVAL_MESSAGE);
    }
  };

  const run = async (step: SignInStepRequest) => {
    setBusy(true);
    try {
      handleAnswer(await signInStep(step));
    } catch (failure) {
      setError(failureMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = new FormData(event.currentTarget);
    setError('');
    const password = fieldText(form, 'password');
    if (setup) {
      if (password !== fieldText(form, 'confirmation')) return setError(PASSWORDS_DIFFER);
      if (utf8Length(password) > MASTER_PASSWORD_MAX_BYTES) return setError(MASTER_PASSWORD_TOO_LONG);
      void run({ action: 'set_master_password', ticket: setup.ticket, email: setup.email, password });
      return;
    }
    if (mode === 'sign-up' && password !== fieldText(form, 'confirmation')) return setError(PASSWORDS_DIFFER);
    const signUp = mode === 'sign-up';
    void run({
      action: signUp ? 'register' : 'login',
      name: signUp ? fieldText(form, 'name') : null,
      email: fieldText(form, 'email'),
      password,
      country: fieldText(form, 'country', DEFAULT_COUNTRY),
      phone: fieldText(form, 'phone'),
      business: fieldText(form, 'business'),
      business_type: fieldText(form, 'business_type', DEFAULT_BUSINESS_TYPE),
      address: signUp ? composeAddress(fieldText(form, 'address_line1'), fieldText(form, 'address_line2')) : '',
    });
  };

  const google = async () => {
    setError('');
    setGoogleWait(true);
    await run({ action: 'google' });
    setGoogleWait(false);
  };

  const completeProfile = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!profile) return;
    const form = new FormData(event.currentTarget);
    setError('');
    void run({
      action: 'complete_google',
      email: profile.email,
      name: fieldText(form, 'name'),
      business: fieldText(form, 'business'),
      phone: fieldText(form, 'phone'),
      country: fieldText(form, 'country', DEFAULT_COUNTRY),
      business_type: fieldText(form, 'business_type', DEFAULT_BUSINESS_TYPE),
      address: composeAddress(fieldText(form, 'address_line1'), fieldText(form, 'address_line2')),
    });
  };

  if (profile) {
    return (
      <ProfileCompletionView
        profile={profile}
        theme={theme}
        onTheme={setTheme}
        busy={busy}
        error={error}
        onSubmit={completeProfile}
        onCancel={() => {
          setProfile(null);
          setError('');
        }}
      />
    );
  }
  if (approval) {
    return (
      <ApprovalScreen
        account={approval}
        onApproved={onLogin}
        onBack={() => {
          setApproval(null);
          setMode('sign-in');
          setError('');
          setPasswordShown(false);
        }}
      />
    );
  }
  return (
    <SignInLayout theme={theme} onTheme={setTheme}>
      {setup ? (
        <MasterPasswordView
          email={setup.email}
          busy={busy}
          error={error}
          onSubmit={submit}
          onBack={() => {
            setSetup(null);
            setError('');
          }}
        />
      ) : (
        <SignInForm
          key={mode}
          mode={mode}
          busy={busy}
          googleWait={googleWait}
          error={error}
          config={config}
          passwordShown={passwordShown}
          onTogglePassword={() => setPasswordShown((shown) => !shown)}
          onSubmit={submit}
          onGoogle={() => void google()}
          onSwitchMode={() => {
            setError('');
            setPasswordShown(false);
            setMode((current) => (current === 'sign-in' ? 'sign-up' : 'sign-in'));
          }}
        />
      )}
    </SignInLayout>
  );
}
