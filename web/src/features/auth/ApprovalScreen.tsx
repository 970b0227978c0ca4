// Shown when an account exists but waits for the owner's approval; the
// person asks whether it has come through, and is signed in once it has.
import { Clock, RefreshCw, ShieldCheck } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Brand } from '@/components/Brand';
import { useWrite } from '@/hooks/useWrite';
import { signInStep, failureMessage } from '@/lib/api';
import type { User } from '@/lib/account';
import type { ApprovalAccount } from './signInAnswer';
import { AlertLine } from '@/components/AlertLine';

export const STILL_PENDING = 'Approval is still pending. Please check again after your workspace owner approves your account.';
export const CHECK_FAILED = 'Unable to check approval. Please try again.';

interface ApprovalScreenProps {
  account: ApprovalAccount;
  onApproved: (user: User) => void;
  onBack: () => void;
}

export function ApprovalScreen({ account, onApproved, onBack }: ApprovalScreenProps) {
  const { busy: checking, run } = useWrite();
  const [feedback, setFeedback] = useState('');
  const [error, setError] = useState('');
  const title = useRef<HTMLHeadingElement>(null);

  useEffect(() => title.current?.focus(), []);

  const check = () =>
    run(async () => {
      setError('');
      setFeedback('');
      try {
        const answer = await signInStep({ action: 'approval_status', ticket: account.ticket });
        if (answer.user) onApproved(answer.user);
        else if (answer.pending === true) setFeedback(STILL_PENDING);
        else setError(CHECK_FAILED);
      } catch (failure) {
        setError(failureMessage(failure));
      }
    });

  return (
    <div className="approval-page">
      <Brand size={48} className="approval-brand brand" label="Quarno ORVEX" />
      <section className="approval-card" aria-labelledby="approval-title">
        <div className="approval-symbol">
          <Clock size={34} aria-hidden="true" />
        </div>
        <p className="eyebrow">YOUR WORKSPACE ACCESS</p>
        <h1 id="approval-title" tabIndex={-1} ref={title}>
          Approval pending
        </h1>
        <p className="approval-description">
          Your account is ready. A workspace owner needs to approve your access before you can start managing inventory.
        </p>
        <div className="approval-identity">
          <strong>{account.name}</strong>
          <span>{account.email}</span>
          <span className="approval-badge">Awaiting owner approval</span>
        </div>
        <div className="approval-next">
          <ShieldCheck size={20} aria-hidden="true" />
          <div>
            <strong>What happens next?</strong>
            <p>
              Ask your workspace owner to approve your account in Settings → Account approvals. Once approved, check your status below to
              enter your workspace.
            </p>
          </div>
        </div>
        {feedback !== '' && (
          <p className="approval-feedback" role="status">
            {feedback}
          </p>
        )}
        <AlertLine text={error} />
        <button type="button" className="button primary approval-check" disabled={checking} onClick={() => void check()}>
          <RefreshCw size={16} aria-hidden="true" />
          {checking ? 'Checking approval…' : 'Check approval status'}
        </button>
        <button type="button" className="approval-back" disabled={checking} onClick={onBack}>
          Use another account
        </button>
      </section>
      <p className="approval-footer">QUARNO ORVEX</p>
    </div>
  );
}
