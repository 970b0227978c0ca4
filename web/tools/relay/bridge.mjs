// Runs of the console bridge, one per request: the request's text goes to
// its standard input and its answer comes from its standard output. A run
// that has not ended within ANSWER_WAIT_MS is killed.
import { spawn } from 'node:child_process';
import { buffer } from 'node:stream/consumers';
import { pipeline } from 'node:stream/promises';
import { Refusal } from './refusal.mjs';

export const ANSWER_WAIT_MS = 240_000;
const SUCCESS_OPENING = Buffer.from('{"data":');

/**
 * One run of the bridge once the first bytes of its answer are in: whether
 * it opens a success, which may then go out as it streams, or else be read
 * whole. Either reads the answer once.
 * @typedef {object} BridgeRun
 * @property {boolean} succeeded
 * @property {() => Promise<{ error?: unknown, data?: any }>} whole the answer's envelope once the bridge has ended
 * @property {(response: import('node:http').ServerResponse) => Promise<void>} streamTo
 */

// A run of the bridge not yet ended: what it was asked (the request's
// command and action, never its fields) and since when.
/** @typedef {{ asked: string, since: number }} RunUnderWay */

// The runs of `stockpipe` on the workspace that `data` selects as
// XDG_DATA_HOME (without it, this process's own environment), each given
// the request's text and what it asks (askedOf); `underWay` holds those not
// yet ended.
/** @param {{ stockpipe: string, data?: string, underWay?: Set<RunUnderWay> }} options @returns {(text: string, asked: string) => Promise<BridgeRun>} */
export function bridgeRunner({ stockpipe, data, underWay = new Set() }) {
  return (text, asked) =>
    new Promise((done, fail) => {
      const env = data ? { ...process.env, XDG_DATA_HOME: data } : process.env;
      const child = spawn(stockpipe, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
      const run = { asked, since: Date.now() };
      underWay.add(run);
      child.on('close', () => underWay.delete(run));
      let timedOut = false;
      const timer = setTimeout(() => {
        timedOut = true;
        child.kill('SIGKILL');
      }, ANSWER_WAIT_MS);
      // Whether the bridge ended well, in time.
      /** @type {Promise<boolean>} */
      const ended = new Promise((settle) =>
        child.on('close', (code) => {
          clearTimeout(timer);
          settle(code === 0 && !timedOut);
        }),
      );
      child.on('error', () => {
        clearTimeout(timer);
        fail(new Refusal(502, 'The local inventory service could not be started.'));
      });

      /** @param {Buffer} opening @returns {BridgeRun} */
      const opened = (opening) => ({
        succeeded: opening.subarray(0, SUCCESS_OPENING.length).equals(SUCCESS_OPENING),
        async whole() {
          const rest = await buffer(child.stdout);
          await ended;
          if (timedOut) throw new Refusal(504, 'The local inventory service did not answer in time.');
          try {
            return JSON.parse(Buffer.concat([opening, rest]).toString('utf8'));
          } catch {
            throw new Refusal(502, 'The local inventory service gave no answer.');
          }
        },
        // A success as the bridge writes it. The answer is complete only
        // when the bridge ended well: otherwise the connection is cut before
        // the end of the body, and the browser sees a failed request rather
        // than a short answer.
        async streamTo(response) {
          response.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
          response.write(opening);
          try {
            await pipeline(child.stdout, response, { end: false });
          } catch {
            // The browser went away; the bridge meets a closed pipe and ends.
          }
          if ((await ended) && !response.destroyed) response.end();
          else response.destroy();
        },
      });

      // The first bytes, enough to tell a success; the rest waits paused.
      /** @type {Buffer[]} */
      const pieces = [];
      let size = 0;
      const open = () => {
        child.stdout.off('data', take).off('end', open).pause();
        done(opened(Buffer.concat(pieces)));
      };
      const take = (/** @type {Buffer} */ piece) => {
        pieces.push(piece);
        size += piece.length;
        if (size >= SUCCESS_OPENING.length) open();
      };
      child.stdout.on('data', take).on('end', open);
      child.stdin.on('error', () => {});
      child.stdin.end(text);
    });
}

// A request's command and action, as "snapshot" or "warehouse_operation
// receive": what a run was asked, never with the request's fields.
/** @param {unknown} fields the request, parsed */
export function askedOf(fields) {
  if (fields === null || typeof fields !== 'object') return 'a request that is not a JSON object';
  const { command, action, auth, operation } = /** @type {Record<string, any>} */ (fields);
  return [command, action ?? auth?.action ?? operation?.action].filter((name) => typeof name === 'string').join(' ');
}
