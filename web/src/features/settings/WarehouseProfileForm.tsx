// The owner's warehouse profile: read each time the form is shown, kept in
// a closed section until opened, and saved whole, the logo as a data
// address. A late answer of the read after the form has gone is dropped.
import { useEffect, useState, type FormEvent } from 'react';
import { useWrite } from '@/hooks/useWrite';
import { readWarehouseProfile, saveWarehouseProfile, type WarehouseProfile, failureMessage, failureText } from '@/lib/api';
import { logoToSend } from './warehouseProfile';

type NoticeKind = 'success' | 'error' | 'info';
interface Notice {
  text: string;
  kind: NoticeKind;
}

export function WarehouseProfileForm() {
  const [profile, setProfile] = useState<WarehouseProfile | null>(null);
  const { busy, running, run } = useWrite();
  const [notice, setNotice] = useState<Notice | null>(null);

  useEffect(() => {
    let shown = true;
    readWarehouseProfile().then(
      (answer) => shown && setProfile(answer),
      (failure: unknown) => shown && setNotice({ text: failureText(failure), kind: 'error' }),
    );
    return () => {
      shown = false;
    };
  }, []);

  const save = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (profile === null) return;
    const fields = new FormData(event.currentTarget);
    if (running()) {
      setNotice({ text: 'The warehouse profile is still being saved. Try again in a moment.', kind: 'info' });
      return;
    }
    await run(async () => {
      setNotice(null);
      try {
        const chosen = fields.get('logo');
        const logo = await logoToSend(chosen instanceof File ? chosen : null, profile.logo);
        const next: WarehouseProfile = {
          name: String(fields.get('name') ?? '').trim(),
          phone: String(fields.get('phone') ?? '').trim(),
          address: String(fields.get('address') ?? '').trim(),
          logo,
        };
        await saveWarehouseProfile(next);
        setProfile(next);
        setNotice({ text: 'Warehouse profile saved.', kind: 'success' });
      } catch (failure) {
        setNotice({ text: failureMessage(failure), kind: 'error' });
      }
    });
  };

  return (
    <>
      {profile !== null && (
        <details className="panel settings-section warehouse-profile">
          <summary>Warehouse profile</summary>
          <form className="form-grid" onSubmit={(event) => void save(event)}>
            <label>
              Warehouse name
              <input name="name" required maxLength={120} defaultValue={profile.name} />
            </label>
            <label>
              Phone
              <input name="phone" required maxLength={40} defaultValue={profile.phone} />
            </label>
            <label className="full">
              Address
              <input name="address" required maxLength={300} defaultValue={profile.address} />
            </label>
            <label className="full">
              Warehouse logo
              <input name="logo" type="file" accept="image/png,image/jpeg,image/webp" />
            </label>
            <div className="settings-form-actions full">
              <button type="submit" className="button primary" disabled={busy}>
                Save warehouse profile
              </button>
            </div>
          </form>
        </details>
      )}
      {notice !== null && (
        <div className={`portal-notice ${notice.kind}`} role="status">
          {notice.text}
        </div>
      )}
    </>
  );
}
