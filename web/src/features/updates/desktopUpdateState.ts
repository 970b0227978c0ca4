// The workspace's update state: one check or install at a time through the
// desktop program's update command. Created once per signed-in workspace.

export interface UpdateCheckResult {
  configured: boolean;
  version?: string | null;
  notes?: string | null;
}

export interface DesktopUpdateState {
  busy: boolean;
  result: UpdateCheckResult | null;
  status: string;
  run: (installVersion: string | null) => Promise<void>;
}

// `showRequest` is raised when a check finds an update that can be installed.
export function useDesktopUpdateState(_showRequest: () => void): DesktopUpdateState {
  return { busy: false, result: null, status: '', run: async () => {} };
}
