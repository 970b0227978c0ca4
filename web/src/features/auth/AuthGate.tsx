// The root of the page's components: asks once whether a session exists,
// shows the sign-in screen until someone signs in, then hands the session
// (the user and the sign-out operation) to what it draws inside.
import { Fragment, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { WindowControls } from '@/components/WindowControls';
import { currentUser, signOut, failureText, isFailureOfKind, SIGNED_OUT_EVENT } from '@/lib/api';
import { lacksBusinessDetails, type User } from '@/lib/account';
import { SignInScreen } from './SignInScreen';
import { StoreProfileDialog } from './StoreProfileDialog';
import type { UserContextValue } from '@/hooks/useUser';

export function AuthGate({ children }: { children: (session: UserContextValue) => ReactNode }) {
  const [user, setUser] = useState<User | null>(null);
  const [loading, setLoading] = useState(true);
  const [startupError, setStartupError] = useState('');

  useEffect(() => {
    const signOut = () => setUser(null);
    window.addEventListener(SIGNED_OUT_EVENT, signOut);
    return () => window.removeEventListener(SIGNED_OUT_EVENT, signOut);
  }, []);

  useEffect(() => {
    let current = true;
    currentUser()
      .then((found) => {
        if (current) setUser(found);
      })
      .catch((failure) => {
        // No session yet is the usual start, not a failure to show.
        if (current && !isFailureOfKind(failure, 'auth-required')) setStartupError(failureText(failure));
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, []);

  const logout = useCallback(async () => {
    await signOut();
    setUser(null);
  }, []);
  const context = useMemo(() => (user ? { user, logout } : null), [user, logout]);

  if (loading) {
    return (
      <>
        <WindowControls floating />
        <div role="status" className="signin-loading">
          Opening your workspace…
        </div>
      </>
    );
  }
  if (!user || !context) {
    return (
      <>
        <WindowControls floating />
        <SignInScreen onLogin={setUser} initialError={startupError} />
      </>
    );
  }
  return (
    <>
      <Fragment key={user.id}>{children(context)}</Fragment>
      {lacksBusinessDetails(user) && <StoreProfileDialog key={`profile-${user.id}`} user={user} onComplete={setUser} />}
    </>
  );
}
