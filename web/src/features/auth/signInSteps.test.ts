import { describe, expect, it } from 'vitest';
import { googleProfileStep, MASTER_PASSWORD_TOO_LONG, passwordFormStep, PASSWORDS_DIFFER, type FormStep } from './signInSteps';

function form(fields: Record<string, string>): FormData {
  const data = new FormData();
  for (const [name, value] of Object.entries(fields)) data.set(name, value);
  return data;
}

const setup = { ticket: 'T-1', email: 'ann@example.com' };

describe('passwordFormStep', () => {
  it.each<[string, Record<string, string>, 'sign-in' | 'sign-up', typeof setup | null, FormStep]>([
    [
      'sign-in sends no name or address and needs no confirmation',
      { email: 'ann@example.com', password: 'pw', confirmation: 'other', name: 'Ann', address_line1: 'Main St' },
      'sign-in',
      null,
      { request: { action: 'login', name: null, email: 'ann@example.com', password: 'pw', country: 'LK', phone: '', business: '', business_type: 'retail', address: '' } },
    ],
    [
      'sign-up joins the address lines and keeps chosen country and type',
      { name: 'Ann', email: 'a@x.test', password: 'pw', confirmation: 'pw', country: 'GB', phone: '1', business: 'Shop', business_type: 'wholesale', address_line1: ' No. 4 ', address_line2: 'Town ' },
      'sign-up',
      null,
      { request: { action: 'register', name: 'Ann', email: 'a@x.test', password: 'pw', country: 'GB', phone: '1', business: 'Shop', business_type: 'wholesale', address: 'No. 4, Town' } },
    ],
    ['sign-up with differing passwords is refused', { password: 'pw', confirmation: 'pW' }, 'sign-up', null, { refused: PASSWORDS_DIFFER }],
    ['a master password must match its confirmation', { password: 'pw', confirmation: '' }, 'sign-in', setup, { refused: PASSWORDS_DIFFER }],
    [
      'a master password of 256 UTF-8 bytes is sent',
      { password: 'é'.repeat(128), confirmation: 'é'.repeat(128) },
      'sign-up',
      setup,
      { request: { action: 'set_master_password', ticket: 'T-1', email: 'ann@example.com', password: 'é'.repeat(128) } },
    ],
    ['a master password of 258 UTF-8 bytes is refused', { password: 'é'.repeat(129), confirmation: 'é'.repeat(129) }, 'sign-in', setup, { refused: MASTER_PASSWORD_TOO_LONG }],
  ])('%s', (_name, fields, mode, given, expected) => {
    expect(passwordFormStep(form(fields), mode, given)).toEqual(expected);
  });
});

describe('googleProfileStep', () => {
  it('completes the account of the given address with defaults for empty choices', () => {
    expect(googleProfileStep(form({ name: 'Ann', business: 'Shop', phone: '1', address_line1: 'Main St', email: 'other@x.test' }), 'ann@example.com')).toEqual({
      action: 'complete_google',
      email: 'ann@example.com',
      name: 'Ann',
      business: 'Shop',
      phone: '1',
      country: 'LK',
      business_type: 'retail',
      address: 'Main St',
    });
  });
});
