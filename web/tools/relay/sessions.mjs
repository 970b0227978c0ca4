// Each browser's session, kept in the relay's memory: the exchange of one
// request of a browser with a run of the bridge, sent with the browser's
// session, and what the answer does to that session. Sign-in steps are read
// whole, as they carry the session token, which never reaches the page. Any
// other success goes out as the bridge writes it.
//
// A request refused "AUTH_REQUIRED" because an overlapping `auth` request of
// the same browser replaced its session meanwhile is not passed on as such
// (the page would sign out): the page's own session rule
// (src/lib/api/sessionRule.mjs) decides, once the browser's other running `auth`
// exchanges have ended, whether to send it again or to answer that the
// session changed.
import { SESSION_CHANGED, answerToken, endsSession, isAuthRequired, isStaleRefusal, resendsAfterStaleRefusal } from '../../src/lib/api/sessionRule.mjs';
import { askedOf } from './bridge.mjs';

/** @typedef {import('./bridge.mjs').BridgeRun} BridgeRun */
/**
 * An answer for the page: its envelope, or a success still to stream from
 * `run`.
 * @typedef {{ error?: unknown, data?: any, run?: BridgeRun }} Answer
 */
/** An answer as an exchange ends; `stale` marks a refusal that a newer session made. @typedef {Answer & { stale?: boolean }} Exchanged */

/** @param {(text: string, asked: string) => Promise<BridgeRun>} startBridge @returns {(id: string, fields: Record<string, any>) => Promise<Answer>} */
export function sessionExchange(startBridge) {
  /** @type {Map<string, string>} browser id -> session token */
  const sessions = new Map();
  /** @type {Map<string, Set<Promise<Exchanged>>>} browser id -> the `auth` exchanges now running */
  const runningAuth = new Map();

  // One run of the bridge with the session of browser `id`. A refusal is
  // marked `stale` when a session newer than the one it was sent with has
  // been kept once the browser's other running `auth` exchanges have ended.
  /** @param {string} id @param {Record<string, any>} fields @returns {Promise<Exchanged>} */
  const exchange = async (id, fields) => {
    const sentWith = sessions.get(id) ?? null;
    const isAuth = fields.command === 'auth';
    /** @type {Promise<Exchanged>} */
    const exchanged = (async () => {
      const run = await startBridge(JSON.stringify({ ...fields, session: sentWith }), askedOf(fields));
      // Only sign-in steps hand out sessions; any other success goes out as
      // written.
      if (run.succeeded && !isAuth) {
        if (endsSession(fields)) sessions.delete(id);
        return { run };
      }
      const envelope = await run.whole();
      if (typeof envelope.error === 'string') return envelope;
      const token = answerToken(envelope.data);
      if (token !== null) sessions.set(id, token);
      if (endsSession(fields)) sessions.delete(id);
      return envelope;
    })();
    if (isAuth) {
      const running = runningAuth.get(id) ?? new Set();
      runningAuth.set(id, running.add(exchanged));
      const settled = () => {
        running.delete(exchanged);
        if (running.size === 0) runningAuth.delete(id);
      };
      exchanged.then(settled, settled);
    }
    const envelope = await exchanged;
    if (typeof envelope.error !== 'string' || !isAuthRequired(envelope.error)) return envelope;
    await Promise.allSettled([...(runningAuth.get(id) ?? [])].filter((other) => other !== exchanged));
    return isStaleRefusal(sentWith, sessions.get(id) ?? null) ? { ...envelope, stale: true } : envelope;
  };

  return async (id, fields) => {
    let answer = await exchange(id, fields);
    if (answer.stale && resendsAfterStaleRefusal(fields.command, false)) answer = await exchange(id, fields);
    if (answer.stale) return { error: SESSION_CHANGED };
    if (answer.data && typeof answer.data === 'object' && 'token' in answer.data) {
      return { ...answer, data: { ...answer.data, token: null } };
    }
    return answer;
  };
}
