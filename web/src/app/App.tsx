import { AuthGate } from '@/features/auth/AuthGate';
import { WorkspaceProvider } from './WorkspaceProvider';
import { WorkspaceShell } from './WorkspaceShell';

export function App() {
  return (
    <AuthGate>
      {(session) => (
        <WorkspaceProvider session={session}>
          <WorkspaceShell />
        </WorkspaceProvider>
      )}
    </AuthGate>
  );
}
