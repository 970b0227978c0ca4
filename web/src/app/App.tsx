import { AuthGate } from '@/features/auth/AuthGate';
import { WorkspaceShell } from './WorkspaceShell';

export function App() {
  return (
    <AuthGate>
      <WorkspaceShell />
    </AuthGate>
  );
}
