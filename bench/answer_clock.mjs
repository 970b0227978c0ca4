// When a snapshot answer's last byte arrived, on the page's clock, for the
// page benchmarks. The snapshot worker fetches the answer, and the network
// timings of a worker's request are on the worker's clock, not the page's.
// A DevTools trace holds both: the worker thread's ResourceFinish (with the
// network's own finish time) and a performance.mark that the page places,
// each on the trace's clock; the mark ties that clock to the page's.
//
//   const trace = await startAnswerTrace(browser, page);
//   ... one load ...
//   const [lastByte] = await trace.finished();   // epoch ms on the page's clock
//
// startStepTrace gives, besides, when each answer was asked for by a
// worker and the page's console.timeStamp marks, for the steps of one
// operation; startTaskTrace the page's main-thread tasks, every one of
// them (the page's own Long Tasks API sees only those of 50 ms and more).

/**
 * The fields of a trace event that are read here.
 * @typedef {{ name: string, cat: string, ts: number, dur?: number, pid: number, tid: number, args?: { name?: string, data?: { url?: string, requestId?: string, finishTime?: number, message?: string } } }} TraceEvent
 */

/** The trace's categories: resource events of every thread, and the page's marks. */
const CATEGORIES = ['devtools.timeline', 'blink.user_timing'];
const MARK = 'orvex-bench-clock';

/**
 * @param {import('playwright-core').Browser} browser
 * @param {import('playwright-core').Page} page
 * @param {(url: string) => boolean} [answerUrl] which requests are snapshot answers
 */
export async function startAnswerTrace(browser, page, answerUrl = (url) => url.endsWith('/api/inventory')) {
  await browser.startTracing(page, { categories: CATEGORIES });
  return {
    // Epoch ms (page clock) of the last byte of every answer that a worker
    // thread fetched while the trace ran, in order.
    async finished() {
      return (await stoppedTrace(browser, page, answerUrl)).lastBytes;
    },
  };
}

/**
 * @param {import('playwright-core').Browser} browser
 * @param {import('playwright-core').Page} page
 * @param {(url: string) => boolean} [answerUrl] which requests are snapshot answers
 */
export async function startStepTrace(browser, page, answerUrl = (url) => url.endsWith('/api/inventory')) {
  await browser.startTracing(page, { categories: CATEGORIES });
  return {
    // Epoch ms (page clock), each list in order: when a worker sent each
    // answer's request, its last byte, and the page's marks by their text.
    async finished() {
      return stoppedTrace(browser, page, answerUrl);
    },
  };
}

/**
 * @param {import('playwright-core').Browser} browser
 * @param {import('playwright-core').Page} page
 */
export async function startTaskTrace(browser, page) {
  await browser.startTracing(page, { categories: [...CATEGORIES, 'disabled-by-default-devtools.timeline'] });
  return {
    // Every task the page's main thread ran while the trace ran, as start
    // and end in epoch ms (page clock).
    async finished() {
      return (await stoppedTrace(browser, page, () => false)).tasks;
    },
  };
}

/**
 * Stops the trace and reads it.
 * @param {import('playwright-core').Browser} browser
 * @param {import('playwright-core').Page} page
 * @param {(url: string) => boolean} answerUrl
 * @returns {Promise<{ asked: number[], lastBytes: number[], stamps: { text: string, time: number }[], tasks: { start: number, end: number }[] }>}
 */
async function stoppedTrace(browser, page, answerUrl) {
  const mark = await page.evaluate((name) => performance.timeOrigin + performance.mark(name).startTime, MARK);
  /** @type {{ traceEvents: TraceEvent[] }} */
  const { traceEvents: events } = JSON.parse((await browser.stopTracing()).toString('utf8'));
  const markEvent = events.find((event) => event.name === MARK && event.cat.includes('blink.user_timing'));
  if (markEvent === undefined) throw new Error('the page clock mark is not in the trace');
  const offset = mark - markEvent.ts / 1000;
  const workerThreads = new Set(
    events.filter((event) => event.name === 'thread_name' && /Worker/i.test(event.args?.name ?? '')).map((event) => `${event.pid}:${event.tid}`),
  );
  const inWorker = (/** @type {TraceEvent} */ event) => workerThreads.has(`${event.pid}:${event.tid}`);
  const sent = events.filter((event) => event.name === 'ResourceSendRequest' && answerUrl(event.args?.data?.url ?? ''));
  const answers = new Set(sent.map((event) => event.args?.data?.requestId));
  const lastBytes = events
    .filter((event) => event.name === 'ResourceFinish' && answers.has(event.args?.data?.requestId) && inWorker(event))
    .map((event) => {
      // The network's finish time (seconds on the trace's clock), else the event's own.
      const finishTime = event.args?.data?.finishTime ?? 0;
      const finish = finishTime > 0 ? finishTime * 1000 : event.ts / 1000;
      return finish + offset;
    })
    .sort((a, b) => a - b);
  const asked = sent.filter(inWorker).map((event) => event.ts / 1000 + offset).sort((a, b) => a - b);
  const stamps = events
    .filter((event) => event.name === 'TimeStamp')
    .map((event) => ({ text: event.args?.data?.message ?? '', time: event.ts / 1000 + offset }))
    .sort((a, b) => a.time - b.time);
  // The mark was placed on the page's main thread: its tasks are those of
  // that thread (traced only where the trace's categories ask for them).
  const tasks = events
    .filter((event) => event.name === 'RunTask' && event.pid === markEvent.pid && event.tid === markEvent.tid)
    .map((event) => ({ start: event.ts / 1000 + offset, end: (event.ts + (event.dur ?? 0)) / 1000 + offset }));
  return { asked, lastBytes, stamps, tasks };
}
