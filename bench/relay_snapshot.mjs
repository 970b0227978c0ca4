// The browser-mode relay's snapshot answer against its floor, `stockpipe`
// run directly on the same request, on the benchmark workspace (200,000
// movements) and on one with 10x movements (2,000,000). For each: the time
// to the first and to the last byte of the answer, by median of alternating
// runs, and the relay's peak memory (VmHWM) before and after its loads. The
// relay runs as scripts/serve.sh starts it, in a process of its own. Nothing
// here asserts; the ratios are for people.
//
//   node bench/relay_snapshot.mjs [--only-1x]   (after bench/run.sh has built
//   build-bench/stockpipe and build-bench/orvex_bench)
//
// ORVEX_STOCKPIPE names the release console bridge (default
// build-bench/stockpipe); ORVEX_BENCH names the generator binary. The 10x
// workspace takes minutes to generate; --only-1x leaves it out.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { runBridge } from '../web/e2e/harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const root = resolve(here, '..');
const STOCKPIPE = resolve(process.env.ORVEX_STOCKPIPE ?? join(root, 'build-bench/stockpipe'));
const GENERATOR = resolve(process.env.ORVEX_BENCH ?? join(root, 'build-bench/orvex_bench'));
const EMAIL = 'bench-owner@example.com';
const PASSWORD = 'correct horse battery';
const RUNS = 5;

const median = (/** @type {number[]} */ values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const ms = (/** @type {number} */ value) => `${value.toFixed(0)} ms`;
const mib = (/** @type {number} */ bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
const out = (/** @type {string} */ text) => process.stdout.write(`${text}\n`);

/** The times of a stream's first and last bytes, and its length. @typedef {{ first: number, last: number, length: number }} Drained */

// Reads a stream to its end without keeping it: its length and the times
// of its first and last bytes after `start`.
/** @param {import('node:stream').Readable} stream @param {number} start @returns {Promise<Drained>} */
function drain(stream, start) {
  return new Promise((done, fail) => {
    let first = NaN;
    let length = 0;
    stream.on('data', (/** @type {Buffer} */ piece) => {
      if (length === 0) first = performance.now() - start;
      length += piece.length;
    });
    stream.on('error', fail);
    stream.on('end', () => done({ first, last: performance.now() - start, length }));
  });
}

// A run of the bridge whose answer is read as it streams.
/** @param {string} data @param {unknown} request */
function runStockpipe(data, request) {
  const child = spawn(STOCKPIPE, [], { env: { ...process.env, XDG_DATA_HOME: data }, stdio: ['pipe', 'pipe', 'ignore'] });
  child.stdin.end(JSON.stringify(request));
  return child;
}

/**
 * @param {number} port @param {Record<string, string>} headers @param {string} body @param {number} start
 * @returns {Promise<{ response: import('node:http').IncomingMessage, drained: Promise<Drained> }>}
 */
function post(port, headers, body, start = performance.now()) {
  return new Promise((done, fail) => {
    const request = httpRequest({ host: '127.0.0.1', port, method: 'POST', path: '/api/inventory', headers }, (response) => done({ response, drained: drain(response, start) }));
    request.on('error', fail);
    request.end(body);
  });
}

/** @param {number | undefined} pid */
async function peakMemory(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1]) * 1024;
}

/** @param {string} data */
async function startRelayProcess(data) {
  const relay = spawn(process.execPath, [join(root, 'web/tools/relay.mjs'), '--port', '0', '--stockpipe', STOCKPIPE, '--dist', join(root, 'web/dist'), '--data', data], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  /** @type {string} */
  const entryUrl = await new Promise((done, fail) => {
    let printed = '';
    relay.stdout.on('data', (/** @type {Buffer} */ piece) => {
      printed += piece;
      const found = /open (http:\S+)\n/.exec(printed);
      if (found?.[1] !== undefined) done(found[1]);
    });
    relay.on('exit', () => fail(new Error(`the relay ended: ${printed}`)));
  });
  // Its request log is not read.
  relay.stdout.resume();
  const entry = new URL(entryUrl);
  /** @type {string} */
  const cookie = await new Promise((done, fail) => {
    httpRequest({ host: '127.0.0.1', port: entry.port, path: `${entry.pathname}${entry.search}` }, (response) => {
      response.resume();
      done(response.headers['set-cookie']?.[0]?.split(';')[0] ?? '');
    }).on('error', fail).end();
  });
  const address = `127.0.0.1:${entry.port}`;
  const headers = { 'X-ORVEX-Client': 'local', Host: address, Origin: `http://${address}`, 'Content-Type': 'application/json', Cookie: cookie };
  return { relay, port: Number(entry.port), headers };
}

/** @param {string} label @param {number} [movements] */
async function measure(label, movements) {
  const data = await mkdtemp(join(tmpdir(), 'orvex-relay-bench-'));
  try {
    const started = performance.now();
    const args = ['--generate-into', data, ...(movements ? ['--movements', String(movements)] : [])];
    const generated = spawnSync(GENERATOR, args, { encoding: 'utf8' });
    if (generated.status !== 0) throw new Error(`generator failed: ${generated.stdout}${generated.stderr}`);
    out(`${label}: workspace generated in ${((performance.now() - started) / 1000).toFixed(0)} s`);
    await runBridge(STOCKPIPE, { command: 'auth', auth: { action: 'register', name: 'Bench Owner', email: EMAIL, password: PASSWORD, business: 'Bench', phone: '1', address: 'Road' } }, data);
    const { token } = await runBridge(STOCKPIPE, { command: 'auth', auth: { action: 'login', email: EMAIL, password: PASSWORD } }, data);

    const { relay, port, headers } = await startRelayProcess(data);
    try {
      const login = await post(port, headers, JSON.stringify({ command: 'auth', auth: { action: 'login', email: EMAIL, password: PASSWORD } }));
      await login.drained;
      const before = await peakMemory(relay.pid);
      /** @type {Drained[]} */
      const direct = [];
      /** @type {Drained[]} */
      const relayed = [];
      let length = 0;
      for (let run = 0; run < RUNS; run += 1) {
        const start = performance.now();
        const straight = await drain(runStockpipe(data, { command: 'snapshot', session: token }).stdout, start);
        direct.push(straight);
        const answer = await post(port, headers, '{"command":"snapshot"}');
        const through = await answer.drained;
        if (answer.response.statusCode !== 200 || !answer.response.complete) throw new Error(`relay answer ${answer.response.statusCode}`);
        relayed.push(through);
        length = through.length;
        if (Math.abs(through.length - straight.length) > 1) throw new Error(`answers differ: ${through.length} and ${straight.length} bytes`);
      }
      const after = await peakMemory(relay.pid);
      /** @type {[stockpipe: number, relay: number]} */
      const first = [median(direct.map((run) => run.first)), median(relayed.map((run) => run.first))];
      /** @type {[stockpipe: number, relay: number]} */
      const last = [median(direct.map((run) => run.last)), median(relayed.map((run) => run.last))];
      out(`${label}: snapshot answer ${mib(length)}`);
      out(`${label}: first byte  stockpipe ${ms(first[0])}, relay ${ms(first[1])}`);
      out(`${label}: last byte   stockpipe ${ms(last[0])}, relay ${ms(last[1])}, ratio ${(last[1] / last[0]).toFixed(2)}x (goal <= 1.2x)`);
      out(`${label}: relay peak memory ${mib(before)} after sign-in, ${mib(after)} after ${RUNS} snapshot loads (grew ${mib(after - before)})`);
      return { length, grew: after - before };
    } finally {
      relay.kill();
    }
  } finally {
    await rm(data, { recursive: true, force: true });
  }
}

const small = await measure('1x (200,000 movements)');
if (!process.argv.includes('--only-1x')) {
  const large = await measure('10x movements (2,000,000)', 2_000_000);
  out(`memory: the relay grew ${mib(small.grew)} for a ${mib(small.length)} answer and ${mib(large.grew)} for a ${mib(large.length)} one (goal: flat)`);
}
