// How a failure reads on screen, and the page's failure types: one shape
// with a kind, for the request layer and for the saving of files. A rejection may be a plain text (the desktop bridge rejects with
// the message itself) or an Error, whose text form is "Error: " followed by
// its message; a RequestFailure keeps the text form of the failure it
// stands for, so the screen shows the same words either way.
import { RELAY_UNAVAILABLE, REQUEST_FAILED } from './relay';
import { SESSION_CHANGED, isAuthRequired } from './sessionRule.mjs';
import { SHELL_MISSING } from '../desktop';

export function failureText(failure: unknown): string {
  return String(failure);
}

// The sign-in side shows a message the same way in both modes, so it drops
// one leading "Error: " that the browser-mode Error adds.
export function failureMessage(failure: unknown): string {
  const text = failureText(failure);
  return text.startsWith('Error: ') ? text.slice('Error: '.length) : text;
}

// Why a request failed:
// - `auth-required`: the service refused it for want of a valid session;
// - `session-changed`: it was refused with a session that an overlapping
//   sign-in step replaced meanwhile, so the person may simply try again;
// - `transport`: no answer of the service reached the page (the relay is
//   missing, the network or the answer broke);
// - `service`: the service answered with a failure of its own, or with an
//   answer the page cannot read.
export type FailureKind = 'auth-required' | 'session-changed' | 'service' | 'transport';

// The one shape of the page's failures: a kind that callers decide by, and
// the text the screen shows (the text form of what was rejected, as the
// page has always shown it).
export class KindedFailure<Kind extends string> extends Error {
  readonly kind: Kind;
  // The failure's text form as the page has always shown it.
  readonly text: string;

  // What the layer was rejected with, for a reader of the console.
  readonly raw: unknown;

  constructor(name: string, kind: Kind, text: string, raw?: unknown) {
    super(text);
    this.name = name;
    this.kind = kind;
    this.text = text;
    this.raw = raw;
  }

  override toString(): string {
    return this.text;
  }
}

export class RequestFailure extends KindedFailure<FailureKind> {
  constructor(kind: FailureKind, text: string, raw?: unknown) {
    super('RequestFailure', kind, text, raw);
  }
}

// Why a file the page made (a report, a backup, the import template) is not
// on the disk:
// - `refused`: the shell's save ended in failure, and the text is its reason
//   (a full disk, a folder it may not write);
// - `transport`: the shell could not be asked.
export type SaveFailureKind = 'refused' | 'transport';

export class SaveFailure extends KindedFailure<SaveFailureKind> {
  constructor(kind: SaveFailureKind, text: string, raw?: unknown) {
    super('SaveFailure', kind, text, raw);
  }
}

// The texts of failures that the page's own way to the service makes
// before any answer of the service is read.
const TRANSPORT_TEXTS = new Set([RELAY_UNAVAILABLE, REQUEST_FAILED, SHELL_MISSING]);

// What a raw rejection of a request means. A broken fetch rejects with a
// TypeError, a broken body with a SyntaxError; the snapshot worker hands
// both back under the same names.
export function requestFailure(raw: unknown): RequestFailure {
  if (raw instanceof RequestFailure) return raw;
  const text = failureText(raw);
  const message = raw instanceof Error ? raw.message : text;
  if (isAuthRequired(text)) return new RequestFailure('auth-required', text, raw);
  if (message === SESSION_CHANGED) return new RequestFailure('session-changed', text, raw);
  if (raw instanceof TypeError || raw instanceof SyntaxError || TRANSPORT_TEXTS.has(message)) return new RequestFailure('transport', text, raw);
  return new RequestFailure('service', text, raw);
}

export function isFailureOfKind(failure: unknown, kind: FailureKind | SaveFailureKind): boolean {
  return failure instanceof KindedFailure && failure.kind === kind;
}
