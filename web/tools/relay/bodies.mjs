// Request bodies, read within the request's own limit (MAX_REQUEST_BYTES)
// and the relay's total for bodies in flight: what a body holds counts
// until its answer has left. A body over either is refused before it is
// read whole.
import { MAX_REQUEST_BYTES } from '../../src/lib/api/limits.mjs';
import { Refusal } from './refusal.mjs';

const BUSY = 'The relay is busy with other large requests. Try again in a moment.';

/** @typedef {import('node:http').IncomingMessage} Request */
/** @typedef {import('node:http').ServerResponse} Response */

/** @param {number} inFlightBytes the bodies held at once, in bytes @returns {(request: Request, response: Response) => Promise<string>} */
export function bodyReader(inFlightBytes) {
  let bodiesInFlight = 0;
  return (request, response) =>
    new Promise((done, fail) => {
      let held = 0;
      response.once('close', () => {
        bodiesInFlight -= held;
        held = 0;
      });
      const hold = (/** @type {number} */ bytes) => {
        if (bodiesInFlight + bytes > inFlightBytes) return false;
        bodiesInFlight += bytes;
        held += bytes;
        return true;
      };
      const declared = request.headers['content-length'];
      if (declared !== undefined) {
        if (Number(declared) > MAX_REQUEST_BYTES) return fail(new Refusal(413, 'Request too large'));
        if (!hold(Number(declared))) return fail(new Refusal(503, BUSY));
      }
      /** @type {Buffer[]} */
      const pieces = [];
      let size = 0;
      const refuse = (/** @type {Refusal} */ refusal) => {
        request.off('data', take);
        pieces.length = 0;
        request.resume();
        fail(refusal);
      };
      const take = (/** @type {Buffer} */ piece) => {
        size += piece.length;
        if (size > MAX_REQUEST_BYTES) return refuse(new Refusal(413, 'Request too large'));
        if (declared === undefined && !hold(piece.length)) return refuse(new Refusal(503, BUSY));
        pieces.push(piece);
      };
      request.on('data', take);
      request.on('end', () => done(Buffer.concat(pieces).toString('utf8')));
      request.on('error', fail);
    });
}
