// Reading a snapshot answer without holding its text. The workspace asks
// for the whole snapshot every few seconds and it rarely changes, and on a
// large workspace the answer is tens of megabytes: its bytes are compared
// with the last applied answer by a digest, and only a changed answer is
// decoded into text and parsed. Nothing here keeps the bytes or the text
// once a call returns. The fetch and the digest run in the snapshot worker
// (or on the main thread where no worker can be had); the parse runs where
// the snapshot is used, since handing a parsed snapshot across threads (a
// structured clone) cost the receiving thread as much as the parse or more.
// No state between calls.
import { envelopeData, postToRelay, requireJson, type Envelope } from './relayAnswer';

// Where the answer is: the relay (the request body to post), or a desktop
// answer that the shell holds under a one-time address.
export type SnapshotSource = { kind: 'relay'; body: string } | { kind: 'held'; url: string };

// A held desktop answer that is gone (fetched already, or the page was
// loaded anew): the bridge script's own text for it.
const ANSWER_GONE = 'The answer is no longer available.';

// An answer found unchanged, or the text of a changed one with how to read
// it: a relay envelope with its HTTP status, or the desktop's JSON value.
export type SnapshotText =
  | { unchanged: true; digest: string }
  | { unchanged: false; digest: string; text: string; envelope: 'relay-ok' | 'relay-failed' | 'none' };

// What a reading gives: the same bytes as the snapshot known to the caller,
// or the new snapshot with its digest.
export type SnapshotReading = { unchanged: true; digest: string } | { unchanged: false; digest: string; data: unknown };

// The SHA-256 of the answer's bytes in hexadecimal.
export async function answerDigest(bytes: BufferSource): Promise<string> {
  const sum = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  let text = '';
  for (const byte of sum) text += byte.toString(16).padStart(2, '0');
  return text;
}

// A browser answer of the relay. Only a successful envelope is ever known
// to the caller, so bytes equal to it are a success too.
export async function relaySnapshotText(response: Response, known: string | null): Promise<SnapshotText> {
  requireJson(response);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const digest = await answerDigest(bytes);
  if (response.ok && digest === known) return { unchanged: true, digest };
  return { unchanged: false, digest, text: new TextDecoder().decode(bytes), envelope: response.ok ? 'relay-ok' : 'relay-failed' };
}

// A desktop answer: the service's JSON value itself, as its UTF-8 bytes or
// as text (a failure arrives as a rejection, never as an answer).
export async function desktopSnapshotText(answer: Uint8Array | string, known: string | null): Promise<SnapshotText> {
  const bytes = typeof answer === 'string' ? new TextEncoder().encode(answer) : answer;
  const digest = await answerDigest(bytes);
  if (digest === known) return { unchanged: true, digest };
  return { unchanged: false, digest, text: typeof answer === 'string' ? answer : new TextDecoder().decode(bytes), envelope: 'none' };
}

export async function snapshotTextFrom(source: SnapshotSource, known: string | null): Promise<SnapshotText> {
  if (source.kind === 'relay') return relaySnapshotText(await postToRelay(source.body), known);
  const response = await fetch(source.url);
  if (!response.ok) throw ANSWER_GONE;
  return desktopSnapshotText(new Uint8Array(await response.arrayBuffer()), known);
}

// Parses a changed answer (a relay envelope fails with its `error`).
export function readSnapshotText(found: SnapshotText): SnapshotReading {
  if (found.unchanged) return found;
  const parsed = JSON.parse(found.text) as unknown;
  const data = found.envelope === 'none' ? parsed : envelopeData(parsed as Envelope, found.envelope === 'relay-ok');
  return { unchanged: false, digest: found.digest, data };
}

export async function readRelaySnapshot(response: Response, known: string | null): Promise<SnapshotReading> {
  return readSnapshotText(await relaySnapshotText(response, known));
}

export async function readDesktopSnapshot(answer: Uint8Array | string, known: string | null): Promise<SnapshotReading> {
  return readSnapshotText(await desktopSnapshotText(answer, known));
}
