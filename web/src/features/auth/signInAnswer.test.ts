import { describe, expect, it } from 'vitest';
import { readSignInAnswer } from '@/lib/api';
import { nextSignInStep } from './signInAnswer';

const user = {
  id: 1, name: 'Ann', email: 'a@x.lk', role: 'owner', picture: null, google_connected: false,
  business: 'Shop', phone: '1', country: 'LK', business_type: 'retail', address: 'Street',
};

describe('the answer handler, first match wins', () => {
  it.each([
    ['setup ticket with email', { setupTicket: 'S', email: 'a@x.lk', user }, { kind: 'master-password', ticket: 'S', email: 'a@x.lk' }],
    ['setup ticket without email falls through to the user', { setupTicket: 'S', user }, { kind: 'signed-in', user }],
    ['empty setup ticket falls through to pending', { setupTicket: '', email: 'a@x.lk', pending: true }, { kind: 'awaiting-approval-message' }],
    ['a user with a blank phone completes the profile', { user: { ...user, phone: '  ' }, pending: true },
      { kind: 'complete-profile', email: 'a@x.lk', name: 'Ann', picture: null }],
    ['a complete user signs in', { user, token: 'T' }, { kind: 'signed-in', user }],
    ['pending with ticket and account', { pending: true, pending_token: 'P', pending_account: { name: 'Bo', email: 'b@x.lk' } },
      { kind: 'approval', account: { ticket: 'P', name: 'Bo', email: 'b@x.lk' } }],
    ['pending without account', { pending: true, pending_token: 'P' }, { kind: 'awaiting-approval-message' }],
    ['pending false', { pending: false }, { kind: 'nothing' }],
    ['null answer', null, { kind: 'nothing' }],
  ])('%s', (_name, answer, expected) => expect(nextSignInStep(readSignInAnswer(answer))).toEqual(expected));
});
