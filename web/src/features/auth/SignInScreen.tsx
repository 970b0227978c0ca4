// What the page shows while nobody is signed in: password sign-in and
// sign-up, Google sign-in, and the follow-up views an answer asks for.
import { useEffect, useState, type FormEvent } from 'react';
import { useSignInTheme } from '@/hooks/useSignInTheme';
import { useWrite } from '@/hooks/useWrite';
import { failureMessage, failureText, signInConfig, signInStep, type SignInAnswer, type SignInConfig, type SignInStepRequest } from '@/lib/api';
import type { User } from '@/lib/account';
import { ApprovalScreen } from './ApprovalScreen';
import { MasterPasswordView } from './MasterPasswordView';
import { ProfileCompletionView, type ProfileToComplete } from './ProfileCompletionView';
import { SignInForm, type SignInMode } from './SignInForm';
import { SignInLayout } from './SignInLayout';
import { AWAITING_APPROVAL_MESSAGE, nextSignInStep, type ApprovalAccount } from './signInAnswer';
import { googleProfileStep, passwordFormStep, type MasterPasswordSetup } from './signInSteps';

interface SignInScreenProps {
  onLogin: (user: User) => void;
  initialError: string;
}

// The sign-in screen's state: which view is shown, the running step and
// its error line, and the operations of the views' buttons and forms.
function useSignInFlow({ onLogin, initialError }: SignInScreenProps) {
  const [approval, setApproval] = useState<ApprovalAccount | null>(null);
  const [profile, setProfile] = useState<ProfileToComplete | null>(null);
  const [setup, setSetup] = useState<MasterPasswordSetup | null>(null);
  const [mode, setMode] = useState<SignInMode>('sign-in');
  const [passwordShown, setPasswordShown] = useState(false);
  const { busy, run: runStep } = useWrite();
  const [googleWait, setGoogleWait] = useState(false);
  const [error, setError] = useState(initialError);
  const [config, setConfig] = useState<SignInConfig | null>(null);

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

  const run = (step: SignInStepRequest) =>
    runStep(async () => {
      try {
        handleAnswer(await signInStep(step));
      } catch (failure) {
        setError(failureMessage(failure));
      }
    });

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const step = passwordFormStep(new FormData(event.currentTarget), mode, setup);
    setError('refused' in step ? step.refused : '');
    if ('request' in step) void run(step.request);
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
    void run(googleProfileStep(form, profile.email));
  };

  const leaveProfile = () => {
    setProfile(null);
    setError('');
  };

  const leaveApproval = () => {
    setApproval(null);
    setMode('sign-in');
    setError('');
    setPasswordShown(false);
  };

  const leaveSetup = () => {
    setSetup(null);
    setError('');
  };

  const switchMode = () => {
    setError('');
    setPasswordShown(false);
    setMode((current) => (current === 'sign-in' ? 'sign-up' : 'sign-in'));
  };

  const togglePassword = () => setPasswordShown((shown) => !shown);

  return {
    view: { approval, profile, setup, mode, passwordShown, busy, googleWait, error, config },
    actions: { submit, google, completeProfile, leaveProfile, leaveApproval, leaveSetup, switchMode, togglePassword },
  };
}

export function SignInScreen(props: SignInScreenProps) {
  const [theme, setTheme] = useSignInTheme();
  const { view, actions } = useSignInFlow(props);
  const { busy, error } = view;

  if (view.profile) {
    return (
      <ProfileCompletionView
        profile={view.profile}
        theme={theme}
        onTheme={setTheme}
        busy={busy}
        error={error}
        onSubmit={actions.completeProfile}
        onCancel={actions.leaveProfile}
      />
    );
  }
  if (view.approval) {
    return <ApprovalScreen account={view.approval} onApproved={props.onLogin} onBack={actions.leaveApproval} />;
  }
  return (
    <SignInLayout theme={theme} onTheme={setTheme}>
      {view.setup ? (
        <MasterPasswordView email={view.setup.email} busy={busy} error={error} onSubmit={actions.submit} onBack={actions.leaveSetup} />
      ) : (
        <SignInForm
          key={view.mode}
          mode={view.mode}
          busy={busy}
          googleWait={view.googleWait}
          error={error}
          config={view.config}
          passwordShown={view.passwordShown}
          onTogglePassword={actions.togglePassword}
          onSubmit={actions.submit}
          onGoogle={() => void actions.google()}
          onSwitchMode={actions.switchMode}
        />
      )}
    </SignInLayout>
  );
}
