// What the sign-in screen does with an answer of login, register, google,
// set_master_password or complete_google: the first rule that matches wins.
import { lacksBusinessDetails, type User } from '@/lib/profile';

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

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

// Every step but 'master-password' also clears a master-password setup.
export function nextSignInStep(answer: unknown): SignInStep {
  const a = (answer ?? {}) as Record<string, unknown>;
  if (nonEmptyText(a.setupTicket) && nonEmptyText(a.email)) {
    return { kind: 'master-password', ticket: a.setupTicket, email: a.email };
  }
  if (a.user !== undefined && a.user !== null) {
    const user = a.user as User;
    if (lacksBusinessDetails(user)) {
      return { kind: 'complete-profile', email: user.email, name: user.name, picture: user.picture ?? null };
    }
    return { kind: 'signed-in', user };
  }
  if (a.pending === true) {
    const account = a.pending_account as { name?: unknown; email?: unknown } | null | undefined;
    if (nonEmptyText(a.pending_token) && account) {
      return {
        kind: 'approval',
        account: { ticket: a.pending_token, name: String(account.name ?? ''), email: String(account.email ?? '') },
      };
    }
    return { kind: 'awaiting-approval-message' };
  }
  return { kind: 'nothing' };
}
