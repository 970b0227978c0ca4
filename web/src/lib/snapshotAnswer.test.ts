import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { REQUEST_FAILED, RELAY_UNAVAILABLE } from './relayAnswer';
import { answerDigest, readDesktopSnapshot, readRelaySnapshot } from './snapshotAnswer';

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');
const answer = (body: string, status = 200, type = 'application/json; charset=utf-8') =>
  new Response(body, { status, headers: { 'Content-Type': type } });

const shown = '{"data":{"products":[{"id":1,"name":"Ceylon Tea ☕"}]}}';
const changed = '{"data":{"products":[{"id":1,"name":"Ceylon Tea ☕"},{"id":2,"name":"Sugar"}]}}';

afterEach(() => vi.restoreAllMocks());

describe('answer digest', () => {
  it.each([[''], [shown], ['x'.repeat(100_000)]])('is the SHA-256 of the UTF-8 bytes in hexadecimal (%#)', async (text) => {
    expect(await answerDigest(new TextEncoder().encode(text))).toBe(sha256(text));
  });
});

describe('a relay snapshot answer', () => {
  it.each<[string, () => Response, string | null, { unchanged?: boolean; data?: unknown; failure?: string; parsed: boolean }]>([
    ['the same bytes as the shown snapshot: unchanged, not parsed', () => answer(shown), sha256(shown), { unchanged: true, parsed: false }],
    ['other bytes: parsed and handed over', () => answer(changed), sha256(shown), { unchanged: false, data: JSON.parse(changed).data, parsed: true }],
    ['nothing shown yet: parsed', () => answer(shown), null, { unchanged: false, data: JSON.parse(shown).data, parsed: true }],
    ['a failure status is never unchanged, even with the same bytes', () => answer(shown, 500), sha256(shown), { failure: REQUEST_FAILED, parsed: true }],
    ['an error envelope fails with its text', () => answer('{"error":"AUTH_REQUIRED"}'), sha256(shown), { failure: 'AUTH_REQUIRED', parsed: true }],
    ['an answer not declared as JSON: the relay is missing, nothing read', () => answer(shown, 200, 'text/html'), sha256(shown), { failure: RELAY_UNAVAILABLE, parsed: false }],
  ])('%s', async (_name, response, known, expected) => {
    const parse = vi.spyOn(JSON, 'parse');
    const outcome = await readRelaySnapshot(response(), known).then(
      (reading) => ({ unchanged: reading.unchanged, data: reading.unchanged ? undefined : reading.data, digest: reading.digest }),
      (failure: Error) => ({ failure: failure.message }),
    );
    // Only parses of an answer count (the test runner parses its own texts).
    const answerParses = parse.mock.calls.filter(([text]) => /^\{"(data|error)"/.test(String(text)));
    expect(answerParses).toHaveLength(expected.parsed ? 1 : 0);
    if (expected.failure) expect(outcome).toEqual({ failure: expected.failure });
    else expect(outcome).toMatchObject({ unchanged: expected.unchanged, data: expected.data, digest: expect.stringMatching(/^[0-9a-f]{64}$/) });
  });

  it('a body that is not JSON fails with the parse error', async () => {
    await expect(readRelaySnapshot(answer('<oops'), null)).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('a desktop snapshot answer', () => {
  it('gives one digest for the same answer as text or as bytes, and reads neither again', async () => {
    const first = await readDesktopSnapshot(shown, null);
    const parse = vi.spyOn(JSON, 'parse');
    expect(await readDesktopSnapshot(new TextEncoder().encode(shown), first.digest)).toEqual({ unchanged: true, digest: first.digest });
    expect(await readDesktopSnapshot(shown, first.digest)).toEqual({ unchanged: true, digest: first.digest });
    expect(parse.mock.calls.filter(([text]) => String(text).startsWith('{"data"'))).toEqual([]);
    const next = await readDesktopSnapshot(new TextEncoder().encode(changed), first.digest);
    expect(next).toEqual({ unchanged: false, digest: sha256(changed), data: JSON.parse(changed) });
  });
});
