import { afterEach, describe, expect, it, vi } from 'vitest';
import { ANSWER_GONE, dropHeldAnswer, fetchHeldAnswer, heldAnswerText } from './heldAnswer';

// A stand-in for the web view's WebSocket that plays what the shell's
// socket does: open or not, some binary messages, then a close.
type Step = { open: true } | { message: string } | { close: number };

class ScriptedSocket {
  static plays: Step[] = [];
  static opened: string[] = [];
  binaryType = 'blob';
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: ArrayBuffer }) => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;

  constructor(readonly url: string) {
    ScriptedSocket.opened.push(url);
    const steps = [...ScriptedSocket.plays];
    void (async () => {
      for (const step of steps) {
        await Promise.resolve();
        if ('open' in step) this.onopen?.();
        else if ('message' in step) {
          expect(this.binaryType).toBe('arraybuffer');
          this.onmessage?.({ data: new TextEncoder().encode(step.message).buffer as ArrayBuffer });
        } else this.onclose?.({ code: step.close });
        // Give the reader a turn between messages, as the web view does.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    })();
  }

  close(): void {
    this.closed = true;
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  ScriptedSocket.opened = [];
});

describe('a held answer read from the shell socket', () => {
  it.each([
    {
      what: 'whole after a normal close, in the order of its messages',
      plays: [{ open: true }, { message: '{"a":' }, { message: '[1,2]}' }, { close: 1000 }],
      ok: true,
      body: '{"a":[1,2]}',
    },
    { what: 'refused before any byte (a name not held)', plays: [{ close: 1006 }], ok: false },
    {
      what: 'broken after some bytes',
      plays: [{ open: true }, { message: '{"a":' }, { close: 1006 }],
      ok: true,
      failure: 'Load failed',
    },
    {
      what: 'closed by the shell before its end',
      plays: [{ open: true }, { message: '{"a":' }, { close: 1001 }],
      ok: true,
      failure: 'Load failed',
    },
  ] as { what: string; plays: Step[]; ok: boolean; body?: string; failure?: string }[])('$what', async (row) => {
    ScriptedSocket.plays = row.plays;
    vi.stubGlobal('WebSocket', ScriptedSocket);
    const response = await fetchHeldAnswer('ws://127.0.0.1:5/answer/name');
    expect(ScriptedSocket.opened).toEqual(['ws://127.0.0.1:5/answer/name']);
    expect(response.ok).toBe(row.ok);
    if (!row.ok) return;
    if (row.body !== undefined) expect(await response.text()).toBe(row.body);
    else await expect(response.text()).rejects.toThrow(row.failure);
  });

  // The text of any other command's held answer, read whole: anything but
  // a whole answer fails with the one text the shell's calls have always
  // failed with, as a plain string.
  it.each([
    { what: 'whole', plays: [{ open: true }, { message: '{"a":' }, { message: '"é"}' }, { close: 1000 }], outcome: { text: '{"a":"é"}' } },
    { what: 'refused', plays: [{ close: 1006 }], outcome: { failure: ANSWER_GONE } },
    { what: 'broken', plays: [{ open: true }, { message: '{"a":' }, { close: 1006 }], outcome: { failure: ANSWER_GONE } },
  ] as { what: string; plays: Step[]; outcome: object }[])('read as text: $what', async ({ plays, outcome }) => {
    ScriptedSocket.plays = plays;
    vi.stubGlobal('WebSocket', ScriptedSocket);
    const read = await heldAnswerText('ws://127.0.0.1:5/answer/name').then((text) => ({ text }), (failure: unknown) => ({ failure }));
    expect(read).toEqual(outcome);
  });

  it('is dropped by opening its address with the query "drop"', () => {
    ScriptedSocket.plays = [{ close: 1006 }];
    vi.stubGlobal('WebSocket', ScriptedSocket);
    dropHeldAnswer('ws://127.0.0.1:5/answer/name');
    expect(ScriptedSocket.opened).toEqual(['ws://127.0.0.1:5/answer/name?drop']);
  });
});
