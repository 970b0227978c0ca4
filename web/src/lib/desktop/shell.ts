// The one adapter between the page and the desktop program's injected
// script interface. Everything the page asks of the shell goes through
// here, so the rest of the page never reads the shell's globals.
// Runs on the page's single script thread.

// A large answer comes as its one-time address and, from a shell that
// tells it, the SHA-256 of its bytes in lowercase hexadecimal.
export type HeldAnswer = { text: string } | { url: string; digest?: string | null };

type ResizedHandler = (event: unknown) => void;

interface ShellWindow {
  isMaximized(): Promise<boolean>;
  minimize(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
  close(): Promise<unknown>;
  startDragging(): Promise<unknown>;
  onResized(handler: ResizedHandler): Promise<() => void>;
}

// How a download that the page started ended, as the shell tells it:
// `message` is the text to show when it failed.
export interface DownloadEnd {
  outcome: 'saved' | 'cancelled' | 'failed';
  message: string;
}

export interface ShellInterface {
  invoke(command: string, args: unknown): Promise<unknown>;
  // Settles once the download of `address` has ended; called before the
  // download starts.
  watchDownload(address: string): Promise<DownloadEnd>;
  // The same call unparsed: the answer's JSON text, or for a large answer
  // the one-time address from which its text is fetched.
  invokeHeld(command: string, args: unknown): Promise<HeldAnswer>;
  window: ShellWindow;
}

declare global {
  interface Window {
    __ORVEX_DESKTOP__?: unknown;
    __ORVEX__?: ShellInterface;
  }
}

// The attribute that the shell's injected script treats as a drag strip.
export const DRAG_REGION_ATTRIBUTE = 'data-orvex-drag-region';

export function isDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.__ORVEX_DESKTOP__ === true;
}

export const SHELL_MISSING = 'The desktop shell is not available.';

function shell(): ShellInterface {
  const found = window.__ORVEX__;
  if (!found) throw new Error(SHELL_MISSING);
  return found;
}

export function invokeCommand(command: string, args: unknown): Promise<unknown> {
  return shell().invoke(command, args);
}

export function invokeCommandHeld(command: string, args: unknown): Promise<HeldAnswer> {
  return shell().invokeHeld(command, args);
}

export function currentWindow(): ShellWindow {
  return shell().window;
}

export function watchDownload(address: string): Promise<DownloadEnd> {
  return shell().watchDownload(address);
}
