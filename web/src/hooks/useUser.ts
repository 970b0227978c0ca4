// The signed-in user and the sign-out operation, for every screen inside
// the workspace.
import { createContext, useContext } from 'react';
import type { User } from '@/lib/account';

export interface UserContextValue {
  user: User;
  logout: () => Promise<void>;
}

export const UserContext = createContext<UserContextValue | null>(null);

export function useUser(): UserContextValue {
  const value = useContext(UserContext);
  if (!value) throw new Error('Sign-in required');
  return value;
}
