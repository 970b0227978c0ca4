// The browser's way to the request service: a POST to the relay's
// "/api/inventory" on the page's own origin, answered with the console
// bridge's envelope. Every request goes so, a snapshot load too: its
// answer's bytes are read by the snapshot group, and its envelope judged
// here by the same rules as any other.

// The relay's answer is not declared as JSON.
export const RELAY_UNAVAILABLE =
  'Local inventory service is unavailable. Start the local development server with "bash scripts/serve.sh" and reload this page.';
// A failure status, or an `error` member without text.
export const REQUEST_FAILED = 'Inventory request failed';

export type Envelope = { data?: unknown; error?: unknown } | null;

export function postToRelay(body: string | Blob): Promise<Response> {
  return fetch('/api/inventory', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' },
    body,
    cache: 'no-store',
    credentials: 'same-origin',
  });
}

export function requireJson(response: Response): void {
  const type = response.headers.get('Content-Type');
  if (type === null || !type.includes('application/json')) throw new Error(RELAY_UNAVAILABLE);
}

// The envelope's `data`, or a failure with its `error` text.
export function envelopeData(envelope: Envelope, ok: boolean): unknown {
  const error = envelope?.error;
  const hasError = typeof error === 'string' ? error !== '' : error !== undefined && error !== null;
  if (!ok || hasError) throw new Error(typeof error === 'string' && error !== '' ? error : REQUEST_FAILED);
  return envelope?.data;
}
