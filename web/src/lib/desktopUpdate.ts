// The page's update function: the desktop program's `desktop_update`
// command, or a fixed "not here" answer in a browser, where nothing is
// called.
import { invokeCommand, isDesktopShell } from './shell';

export const BROWSER_UPDATE_ANSWER = {
  configured: false,
  notes: 'Desktop updates are available in the installed desktop application.',
};

export async function desktopUpdate(installVersion: string | null): Promise<unknown> {
  if (!isDesktopShell()) return BROWSER_UPDATE_ANSWER;
  return invokeCommand('desktop_update', installVersion === null ? {} : { installVersion });
}
