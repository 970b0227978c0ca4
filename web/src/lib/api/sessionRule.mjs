// What a request does to the signed-in session, for both ends that hold
// one: the page's request layer (the desktop program's session) and the
// development relay (each browser's session). Plain JavaScript without
// imports, so that the relay (dependency-free Node) loads it as it is; its
// types are written here in JSDoc, which `tsc` checks both ends against.
//
// A request sent with one session may be refused "AUTH_REQUIRED" because an
// overlapping sign-in step (completing the store profile, say) replaced that
// session meanwhile. Once the `auth` requests still running have ended, a
// refusal is stale when a session other than the one it was sent with has
// been adopted: a stale snapshot load is sent again once with the new
// session (it only reads), any other stale refusal fails with
// SESSION_CHANGED, and only a refusal that is not stale ends the session.

export const SESSION_CHANGED = 'Your session changed while this request was running. Try again.';

// The service's refusal of a request without a valid session. The code may
// come inside a longer text, so it is looked for anywhere in it.
/** @param {unknown} text @returns {boolean} */
export function isAuthRequired(text) {
  return String(text).includes('AUTH_REQUIRED');
}

// The session a successful answer hands out, or null when it hands out none.
/** @param {unknown} data @returns {string | null} */
export function answerToken(data) {
  if (data === null || typeof data !== 'object') return null;
  const token = /** @type {{ token?: unknown }} */ (data).token;
  return typeof token === 'string' && token !== '' ? token : null;
}

// A successful sign-out or restore leaves no session: a restored database
// holds other accounts.
/** @param {{ command?: unknown, auth?: unknown }} request @returns {boolean} */
export function endsSession(request) {
  if (request.command === 'restore_backup') return true;
  const auth = request.auth;
  return request.command === 'auth' && auth !== null && typeof auth === 'object' && /** @type {{ action?: unknown }} */ (auth).action === 'logout';
}

// Whether a refusal of a request sent with `sentWith` is stale, the
// session now held being `now` (read once the running `auth` requests have
// ended).
/** @param {string | null} sentWith @param {string | null} now @returns {boolean} */
export function isStaleRefusal(sentWith, now) {
  return now !== null && now !== sentWith;
}

// Only a snapshot load is sent again after a stale refusal, and only once.
/** @param {string} command @param {boolean} resent @returns {boolean} */
export function resendsAfterStaleRefusal(command, resent) {
  return command === 'snapshot' && !resent;
}
