// The desktop-update state machine without React: one check or install at a
// time through an update function, with the result, status and busy flag
// that the panel draws. The guard is a plain field read at the call, so two
// calls in the same moment cannot both pass it, whatever the redraws do.
// Single script thread.
import { failureMessage } from '@/lib/api';

export interface UpdateCheckResult {
  configured: boolean;
  version?: string | null;
  notes?: string | null;
}

export interface UpdateView {
  busy: boolean;
  result: UpdateCheckResult | null;
  status: string;
}

// Rejects with a RequestFailure (see desktopUpdate.ts); the runner shows
// the failure's text as the outcome.
export type UpdateFunction = (installVersion: string | null) => Promise<unknown>;

export const LATEST_STATUS = 'You are running the latest published version of QUARNO ORVEX.';

// A result offers an update only with a version that is a non-empty text.
export function offeredVersion(result: UpdateCheckResult | null): string | null {
  const version = result?.version;
  return typeof version === 'string' && version !== '' ? version : null;
}

// The command's answer as the page reads it; anything else counts as
// "not configured, nothing newer".
export function readCheckResult(answer: unknown): UpdateCheckResult {
  const fields = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  return {
    configured: fields.configured === true,
    version: typeof fields.version === 'string' ? fields.version : null,
    notes: typeof fields.notes === 'string' ? fields.notes : null,
  };
}

export function statusAfterCheck(result: UpdateCheckResult): string {
  const version = offeredVersion(result);
  if (version === null) return LATEST_STATUS;
  if (!result.configured) return `Version ${version} is available. Installation requires the ORVEX release signing key.`;
  return `Version ${version} is available.`;
}

export interface UpdateRunner {
  view(): UpdateView;
  run(installVersion: string | null): Promise<void>;
}

// `publish` receives every new view; `showRequest` is asked for the current
// callback each time, so a caller may swap it between renders.
export function createUpdateRunner(
  update: UpdateFunction,
  publish: (view: UpdateView) => void,
  showRequest: () => (() => void) | undefined,
): UpdateRunner {
  let guard = false;
  let current: UpdateView = { busy: false, result: null, status: '' };
  const change = (next: Partial<UpdateView>) => {
    current = { ...current, ...next };
    publish(current);
  };

  return {
    view: () => current,
    async run(installVersion) {
      if (guard) return;
      guard = true;
      change({ busy: true, status: '' });
      try {
        const result = readCheckResult(await update(installVersion));
        change({ result, status: statusAfterCheck(result) });
        if (offeredVersion(result) !== null && result.configured) showRequest()?.();
      } catch (failure) {
        change({ status: failureMessage(failure) });
      } finally {
        guard = false;
        change({ busy: false });
      }
    },
  };
}
