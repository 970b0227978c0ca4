// The password sign-in and sign-up form, with the Google button above it.
import { ArrowRight, Eye, EyeOff } from 'lucide-react';
import type { FormEvent } from 'react';
import { ChoiceSelect } from './fields';
import { BUSINESS_TYPE_OPTIONS, COUNTRY_OPTIONS, DEFAULT_BUSINESS_TYPE, DEFAULT_COUNTRY } from './options';
import { AlertLine } from '@/components/AlertLine';

export type SignInMode = 'sign-in' | 'sign-up';

interface SignInFormProps {
  mode: SignInMode;
  busy: boolean;
  googleWait: boolean;
  error: string;
  config: { google_configured?: boolean } | null;
  passwordShown: boolean;
  onTogglePassword: () => void;
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
  onGoogle: () => void;
  onSwitchMode: () => void;
}

const EXAMPLE_EMAIL = 'you@example.com';

export function SignInForm(props: SignInFormProps) {
  const { mode, busy, googleWait, error, config, passwordShown } = props;
  const signUp = mode === 'sign-up';
  const passwordType = passwordShown ? 'text' : 'password';
  return (
    <>
      <h2>{signUp ? 'Create your account' : 'Welcome back'}</h2>
      <p>{signUp ? 'Set up your account for this computer’s inventory workspace.' : 'Sign in to your inventory workspace.'}</p>
      {signUp && config && <p className="signin-notice">This email will be linked to this ORVEX installation.</p>}
      {config?.google_configured === true && (
        <>
          <button type="button" className="signin-google" disabled={busy} onClick={props.onGoogle}>
            <img className="signin-google-icon" src="/resources/Google.svg" width={20} height={20} alt="" />
            {googleWait ? 'Complete sign-in in your browser…' : 'Continue with Google'}
          </button>
          <div className="signin-divider">or continue with email</div>
        </>
      )}
      <form onSubmit={props.onSubmit} noValidate={false}>
        <fieldset disabled={busy}>
          {signUp && (
            <>
              <label>
                Business / institute name *
                <input name="business" type="text" required maxLength={150} placeholder="e.g. Quarno Central Store" />
              </label>
              <label>
                Full name *
                <input name="name" type="text" autoComplete="name" required maxLength={150} placeholder="Enter your full name" />
              </label>
              <label>
                Registered email *
                <input name="email" type="email" autoComplete="email" required maxLength={254} placeholder={EXAMPLE_EMAIL} />
              </label>
              <div className="signin-row">
                <label>
                  Contact number *
                  <input name="phone" type="tel" autoComplete="tel" required maxLength={40} placeholder="e.g. +94 77 123 4567" />
                </label>
                <label>
                  Country select *
                  <ChoiceSelect name="country" options={COUNTRY_OPTIONS} defaultValue={DEFAULT_COUNTRY} />
                </label>
              </div>
              <label>
                Business type set *
                <ChoiceSelect name="business_type" options={BUSINESS_TYPE_OPTIONS} defaultValue={DEFAULT_BUSINESS_TYPE} />
              </label>
              <label>
                Address line 1 (Street / Building) *
                <input name="address_line1" type="text" required maxLength={200} placeholder="e.g. No. 45, Main Street" />
              </label>
              <label>
                Address line 2 (City / Postal code)
                <input name="address_line2" type="text" maxLength={200} placeholder="e.g. Colombo 03, 00300" />
              </label>
            </>
          )}
          {!signUp && (
            <label>
              Email address
              <input name="email" type="email" autoComplete="email" required maxLength={254} placeholder={EXAMPLE_EMAIL} />
            </label>
          )}
          <label>
            Password
            <span className="signin-password">
              <input
                name="password"
                type={passwordType}
                required
                minLength={signUp ? 12 : undefined}
                maxLength={1024}
                autoComplete={signUp ? 'new-password' : 'current-password'}
                placeholder={signUp ? 'Create a password (12+ characters)' : 'Enter your password'}
              />
              <button
                type="button"
                aria-label={passwordShown ? 'Hide password' : 'Show password'}
                aria-pressed={passwordShown}
                onClick={props.onTogglePassword}
              >
                {passwordShown ? <EyeOff size={18} aria-hidden="true" /> : <Eye size={18} aria-hidden="true" />}
              </button>
            </span>
          </label>
          {signUp && (
            <>
              <p className="signin-password-help">Use at least 12 characters.</p>
              <label>
                Confirm password
                <span className="signin-password">
                  <input
                    name="confirmation"
                    type={passwordType}
                    required
                    minLength={12}
                    maxLength={1024}
                    autoComplete="new-password"
                    placeholder="Re-enter your password"
                  />
                </span>
              </label>
            </>
          )}
          <AlertLine text={error} />
          <button type="submit" className="button primary signin-submit">
            <span>{busy ? 'Please wait…' : signUp ? 'Create account' : 'Sign in'}</span>
            <ArrowRight size={18} aria-hidden="true" />
          </button>
        </fieldset>
      </form>
      <p className="signin-switch">
        {signUp ? 'Already have an account?' : 'New to Quarno?'}{' '}
        <button type="button" disabled={busy || !config} onClick={props.onSwitchMode}>
          {signUp ? 'Sign in' : 'Sign up'}
        </button>
      </p>
    </>
  );
}
