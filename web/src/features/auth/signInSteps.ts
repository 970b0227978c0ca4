// The sign-in step a submitted form asks for: a password sign-in, a
// sign-up, the master password of a new Google account or the profile that
// completes one; or the refusal of a form whose passwords differ or whose
// master password is too long, sent nowhere.
import type { SignInStepRequest } from '@/lib/api';
import { composeAddress, utf8Length } from '@/lib/account';
import { fieldText } from './fields';
import { DEFAULT_BUSINESS_TYPE, DEFAULT_COUNTRY } from './options';
import type { SignInMode } from './SignInForm';

export const PASSWORDS_DIFFER = 'Passwords do not match.';
export const MASTER_PASSWORD_TOO_LONG = 'Use at most 256 bytes for your master password.';
const MASTER_PASSWORD_MAX_BYTES = 256;

// The ticket and address of a Google account that still needs its master
// password.
export interface MasterPasswordSetup {
  ticket: string;
  email: string;
}

export type FormStep = { request: SignInStepRequest } | { refused: string };

export function passwordFormStep(form: FormData, mode: SignInMode, setup: MasterPasswordSetup | null): FormStep {
  const password = fieldText(form, 'password');
  if (setup) {
    if (password !== fieldText(form, 'confirmation')) return { refused: PASSWORDS_DIFFER };
    if (utf8Length(password) > MASTER_PASSWORD_MAX_BYTES) return { refused: MASTER_PASSWORD_TOO_LONG };
    return { request: { action: 'set_master_password', ticket: setup.ticket, email: setup.email, password } };
  }
  const signUp = mode === 'sign-up';
  if (signUp && password !== fieldText(form, 'confirmation')) return { refused: PASSWORDS_DIFFER };
  return {
    request: {
      action: signUp ? 'register' : 'login',
      name: signUp ? fieldText(form, 'name') : null,
      email: fieldText(form, 'email'),
      password,
      country: fieldText(form, 'country', DEFAULT_COUNTRY),
      phone: fieldText(form, 'phone'),
      business: fieldText(form, 'business'),
      business_type: fieldText(form, 'business_type', DEFAULT_BUSINESS_TYPE),
      address: signUp ? composeAddress(fieldText(form, 'address_line1'), fieldText(form, 'address_line2')) : '',
    },
  };
}

export function googleProfileStep(form: FormData, email: string): SignInStepRequest {
  return {
    action: 'complete_google',
    email,
    name: fieldText(form, 'name'),
    business: fieldText(form, 'business'),
    phone: fieldText(form, 'phone'),
    country: fieldText(form, 'country', DEFAULT_COUNTRY),
    business_type: fieldText(form, 'business_type', DEFAULT_BUSINESS_TYPE),
    address: composeAddress(fieldText(form, 'address_line1'), fieldText(form, 'address_line2')),
  };
}
