import { describe, expect, it } from 'vitest';
import { RequestFailure, failureMessage, failureText, requestFailure } from './failure';
import { RELAY_UNAVAILABLE, REQUEST_FAILED } from './relay';
import { SESSION_CHANGED } from './sessionRule.mjs';
import { SHELL_MISSING } from '../desktop';

describe('a raw rejection of a request and its kind', () => {
  // The desktop bridge rejects with the service's text itself; the browser
  // path with an Error around it, whose text form starts with "Error: ".
  it.each([
    ['the desktop refusal', 'AUTH_REQUIRED', 'auth-required', 'AUTH_REQUIRED'],
    ['a refusal inside a longer browser text', new Error('Session ended: AUTH_REQUIRED (expired)'), 'auth-required', 'Error: Session ended: AUTH_REQUIRED (expired)'],
    ['the relay\'s session-changed answer', new Error(SESSION_CHANGED), 'session-changed', `Error: ${SESSION_CHANGED}`],
    ['a fetch that found no server', new TypeError('Failed to fetch'), 'transport', 'TypeError: Failed to fetch'],
    ['a body that is not JSON', new SyntaxError('Unexpected token < in JSON'), 'transport', 'SyntaxError: Unexpected token < in JSON'],
    ['no relay behind the page', new Error(RELAY_UNAVAILABLE), 'transport', `Error: ${RELAY_UNAVAILABLE}`],
    ['a failure status without text', new Error(REQUEST_FAILED), 'transport', `Error: ${REQUEST_FAILED}`],
    ['no desktop shell', new Error(SHELL_MISSING), 'transport', `Error: ${SHELL_MISSING}`],
    ['the service\'s own text in the desktop program', 'Database is busy', 'service', 'Database is busy'],
    ['the service\'s own text in a browser', new Error('Email is taken.'), 'service', 'Error: Email is taken.'],
    ['a text that only mentions a session change', new Error(`Note: ${SESSION_CHANGED}`), 'service', `Error: Note: ${SESSION_CHANGED}`],
  ])('%s', (_name, raw, kind, text) => {
    const failure = requestFailure(raw);
    expect(failure).toBeInstanceOf(RequestFailure);
    expect({ kind: failure.kind, text: failure.text, raw: failure.raw }).toEqual({ kind, text, raw });
    // The screen shows the same words as for the raw rejection.
    expect([failureText(failure), failureMessage(failure)]).toEqual([failureText(raw), failureMessage(raw)]);
  });

  it('keeps a failure that already has its kind', () => {
    const failure = new RequestFailure('session-changed', 'Error: x');
    expect(requestFailure(failure)).toBe(failure);
  });
});
