// The one adapter between the page and the desktop program's injected
// script interface. Everything the page asks of the shell goes through
// here, so the rest of the page never reads the shell's globals.
// Runs on the page's single script thread.
import { heldAnswerText } from './heldAnswer';

// A command's answer as the shell hands it over: its JSON text, or for a
// large one the one-time address of the shell's socket from which its text
// is read once (heldAnswer.ts) and, from a shell that tells it, its digest
// (the page's answer digest, lowercase hexadecimal).
export type ShellAnswer = { text: string } | { url: string; digest?: string | null };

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
  invoke(command: string, args: unknown): Promise<ShellAnswer>;
  // Settles once the download of `address` has ended; called before the
  // download starts.
  watchDownload(address: string): Promise<DownloadEnd>;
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

// A command's answer as its value, a held one read whole first.
export async function invokeCommand(command: string, args: unknown): Promise<unknown> {
  const answer = await shell().invoke(command, args);
  return JSON.parse('text' in answer ? answer.text : await heldAnswerText(answer.url)) as unknown;
}

// A command's answer as the shell hands it over, for a caller that reads
// a held one its own way (or leaves it unread).
export function invokeCommandHeld(command: string, args: unknown): Promise<ShellAnswer> {
  return shell().invoke(command, args);
}

export function currentWindow(): ShellWindow {
  return shell().window;
}

export function watchDownload(address: string): Promise<DownloadEnd> {
  return shell().watchDownload(address);
}
