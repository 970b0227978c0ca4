import { AuthGate } from '@/features/auth/AuthGate';
import { WorkspaceShell } from '@/features/workspace/WorkspaceShell';

export function App() {
  return (
    <AuthGate>
      <WorkspaceShell />
    </AuthGate>
  );
}
