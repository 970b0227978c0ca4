// The page's update function: the desktop program's `desktop_update`
// command, or a fixed "not here" answer in a browser, where nothing is
// called. A failure rejects as a RequestFailure: `transport` without the
// shell, `service` with the updater's own reason.
import { requestFailure } from '@/lib/api';
import { invokeCommand, isDesktopShell } from '@/lib/desktop';

export const BROWSER_UPDATE_ANSWER = {
  configured: false,
  notes: 'Desktop updates are available in the installed desktop application.',
};

export async function desktopUpdate(installVersion: string | null): Promise<unknown> {
  if (!isDesktopShell()) return BROWSER_UPDATE_ANSWER;
  try {
    return await invokeCommand('desktop_update', installVersion === null ? {} : { installVersion });
  } catch (failure) {
    throw requestFailure(failure);
  }
}
