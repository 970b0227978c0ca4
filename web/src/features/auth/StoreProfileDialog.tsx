// The modal dialog laid over the workspace while the signed-in account
// lacks its business details.
import { ArrowRight, Check } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { FormDialog } from '@/components/FormDialog';
import { useWrite } from '@/hooks/useWrite';
import { signInStep, failureMessage } from '@/lib/api';
import { splitAddress, type User } from '@/lib/account';
import { DEFAULT_BUSINESS_TYPE, DEFAULT_COUNTRY } from './options';
import { ProfileFields } from './ProfileFields';
import { googleProfileStep } from './signInSteps';
import { AlertLine } from '@/components/AlertLine';

export function StoreProfileDialog({ user, onComplete }: { user: User; onComplete: (user: User) => void }) {
  const { busy: saving, run } = useWrite();
  const [error, setError] = useState('');
  const [start] = useState(() => {
    const [line1, line2] = splitAddress(user.address);
    return {
      business: user.business ?? '',
      name: user.name,
      email: user.email,
      emailLabel: 'Registered email',
      phone: user.phone ?? '',
      country: user.country || DEFAULT_COUNTRY,
      businessType: user.business_type || DEFAULT_BUSINESS_TYPE,
      line1,
      line2,
      countryLabel: 'Country *',
      businessTypeLabel: 'Business type *',
    };
  });

  const save = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = new FormData(event.currentTarget);
    await run(async () => {
      setError('');
      try {
        const answer = await signInStep(googleProfileStep(form, user.email));
        if (answer.user) onComplete(answer.user);
      } catch (failure) {
        setError(failureMessage(failure));
      }
    });
  };

  return (
    // Without a close button: Escape closes the dialog (the browser's own
    // handling); it returns with the next sign-in or page load.
    <FormDialog
      className="setup-modal-dialog"
      innerClassName="setup-modal-container"
      titleId="setup-modal-title"
      title="Complete Store Profile"
      eyebrow="STORE ONBOARDING"
      headingClassName="setup-modal-header"
    >
      <p className="setup-modal-desc">Enter the registered customer details to complete your store setup.</p>
      <ol className="setup-steps-list">
        <li className="setup-step-item done">
          <Check size={16} aria-hidden="true" /> Account verified ({user.email})
        </li>
        <li className="setup-step-item current">
          <span className="step-bullet">2</span> Store &amp; customer profile
        </li>
      </ol>
      <form onSubmit={(event) => void save(event)}>
        <fieldset disabled={saving}>
          <ProfileFields start={start} />
          <AlertLine text={error} />
          <button type="submit" className="button primary signin-submit">
            <span>{saving ? 'Saving…' : 'Complete Setup & Launch Inventory'}</span>
            <ArrowRight size={18} aria-hidden="true" />
          </button>
        </fieldset>
      </form>
    </FormDialog>
  );
}
