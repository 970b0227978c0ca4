// Reading a snapshot answer without holding its text. The workspace asks
// for the whole snapshot every few seconds and it rarely changes, and on a
// large workspace the answer is tens of megabytes: its bytes are compared
// with the last applied answer by a digest, and parsed only when they
// differ. Nothing here keeps the bytes or the text once the call returns.
// Runs in the snapshot worker, or on the main thread where no worker can
// be had; no state between calls.
import { envelopeData, postToRelay, requireJson, type Envelope } from './relayAnswer';

// Where the answer is: the relay (the request body to post), or a desktop
// answer that the shell holds under a one-time address.
export type SnapshotSource = { kind: 'relay'; body: string } | { kind: 'held'; url: string };

// A held desktop answer that is gone (fetched already, or the page was
// loaded anew): the bridge script's own text for it.
const ANSWER_GONE = 'The answer is no longer available.';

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
export async function readRelaySnapshot(response: Response, known: string | null): Promise<SnapshotReading> {
  requireJson(response);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const digest = await answerDigest(bytes);
  if (response.ok && digest === known) return { unchanged: true, digest };
  const envelope = JSON.parse(new TextDecoder().decode(bytes)) as Envelope;
  return { unchanged: false, digest, data: envelopeData(envelope, response.ok) };
}

// A desktop answer: the service's JSON value itself, as its UTF-8 bytes or
// as text (a failure arrives as a rejection, never as an answer).
export async function readDesktopSnapshot(answer: Uint8Array | string, known: string | null): Promise<SnapshotReading> {
  const bytes = typeof answer === 'string' ? new TextEncoder().encode(answer) : answer;
  const digest = await answerDigest(bytes);
  if (digest === known) return { unchanged: true, digest };
  const text = typeof answer === 'string' ? answer : new TextDecoder().decode(bytes);
  return { unchanged: false, digest, data: JSON.parse(text) as unknown };
}

export async function readSnapshotSource(source: SnapshotSource, known: string | null): Promise<SnapshotReading> {
  if (source.kind === 'relay') return readRelaySnapshot(await postToRelay(source.body), known);
  const response = await fetch(source.url);
  if (!response.ok) throw ANSWER_GONE;
  return readDesktopSnapshot(new Uint8Array(await response.arrayBuffer()), known);
}
