// The browser's way to the request service: a POST to the relay's
// "/api/inventory" on the page's own origin, answered with the console
// bridge's envelope. Every request goes so, a snapshot load too: the
// snapshot worker sends the request made here and reads the answer's
// bytes, and how the relay answered is judged here by the same rules as
// any other.

// The relay's answer is not declared as JSON.
export const RELAY_UNAVAILABLE =
  'Local inventory service is unavailable. Start the local development server with "bash scripts/serve.sh" and reload this page.';
// A failure status, or an `error` member without text.
export const REQUEST_FAILED = 'Inventory request failed';

export type Envelope = { data?: unknown; error?: unknown } | null;

// The request for `body`, in plain values: a snapshot load hands it to the
// snapshot worker, which sends it there.
export function relayRequest(body: string | Blob) {
  return {
    url: '/api/inventory',
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-ORVEX-Client': 'local' },
    body,
    cache: 'no-store' as const,
    credentials: 'same-origin' as const,
  };
}

export function postToRelay(body: string | Blob): Promise<Response> {
  const { url, ...init } = relayRequest(body);
  return fetch(url, init);
}

// `declared`: whether the answer was declared as JSON.
export function requireJson(declared: boolean): void {
  if (!declared) throw new Error(RELAY_UNAVAILABLE);
}

export function declaresJson(response: Response): boolean {
  const type = response.headers.get('Content-Type');
  return type !== null && type.includes('application/json');
}

// The envelope's `data`, or a failure with its `error` text.
export function envelopeData(envelope: Envelope, ok: boolean): unknown {
  const error = envelope?.error;
  const hasError = typeof error === 'string' ? error !== '' : error !== undefined && error !== null;
  if (!ok || hasError) throw new Error(typeof error === 'string' && error !== '' ? error : REQUEST_FAILED);
  return envelope?.data;
}
