// The round badge with the user's Google picture, or initials when there is
// none or it fails to load.
import { useState } from 'react';
import { initials } from '@/lib/account';
import { useUser } from '@/hooks/useUser';

export function UserAvatar({ small = false }: { small?: boolean }) {
  const { user } = useUser();
  const [failedPicture, setFailedPicture] = useState<string | null>(null);
  const picture = user.picture && user.picture !== failedPicture ? user.picture : null;
  return (
    <span className={small ? 'avatar small' : 'avatar'} role="img" aria-label={`${user.name}'s profile`}>
      {picture ? (
        <img src={picture} alt="" referrerPolicy="no-referrer" onError={() => setFailedPicture(picture)} />
      ) : (
        initials(user.name)
      )}
    </span>
  );
}
