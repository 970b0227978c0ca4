import { AuthGate } from '@/features/auth/AuthGate';
import { WorkspaceFrame } from './WorkspaceFrame';

export function App() {
  return (
    <AuthGate>
      <WorkspaceFrame />
    </AuthGate>
  );
}
