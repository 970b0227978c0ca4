// What the sign-in screen does with an answer of login, register, google,
// set_master_password or complete_google: the first rule that matches wins.
import type { SignInAnswer } from '@/lib/api';
import { lacksBusinessDetails, type User } from '@/lib/account';

export const AWAITING_APPROVAL_MESSAGE =
  'Your account is awaiting approval. Restart the app to load the approval screen.';

export interface ApprovalAccount {
  ticket: string;
  name: string;
  email: string;
}

export type SignInStep =
  | { kind: 'master-password'; ticket: string; email: string }
  | { kind: 'complete-profile'; email: string; name: string; picture: string | null }
  | { kind: 'signed-in'; user: User }
  | { kind: 'approval'; account: ApprovalAccount }
  | { kind: 'awaiting-approval-message' }
  | { kind: 'nothing' };

function nonEmptyText(value: string | undefined): value is string {
  return value !== undefined && value !== '';
}

// Every step but 'master-password' also clears a master-password setup.
export function nextSignInStep(answer: SignInAnswer): SignInStep {
  if (nonEmptyText(answer.setupTicket) && nonEmptyText(answer.email)) {
    return { kind: 'master-password', ticket: answer.setupTicket, email: answer.email };
  }
  if (answer.user !== undefined && answer.user !== null) {
    const user = answer.user;
    if (lacksBusinessDetails(user)) {
      return { kind: 'complete-profile', email: user.email, name: user.name, picture: user.picture ?? null };
    }
    return { kind: 'signed-in', user };
  }
  if (answer.pending === true) {
    const account = answer.pending_account;
    if (nonEmptyText(answer.pending_token) && account) {
      return { kind: 'approval', account: { ticket: answer.pending_token, ...account } };
    }
    return { kind: 'awaiting-approval-message' };
  }
  return { kind: 'nothing' };
}
