// The desktop program's test page: runs the scenario named in its query and
// reports every finding on standard output (the test build writes the
// page's console there) as "ORVEX-TEST <name> <JSON value>".
const query = new URLSearchParams(location.search);
const shell = window.__ORVEX__;
const report = (name, value) => console.log(`ORVEX-TEST ${name} ${JSON.stringify(value)}`);
const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error }));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A command's answer as the page reads it: the shell hands over its text,
// or a large one's address (readHeld below), whose bytes are its text.
const invokeText = async (command, args) => {
  const answer = await shell.invoke(command, args);
  if ('text' in answer) return answer.text;
  const read = await readHeld(answer.url);
  if (!read.bytes) throw 'The answer is no longer available.';
  return new TextDecoder().decode(read.bytes);
};
const invoke = (command, args) => invokeText(command, args).then((text) => JSON.parse(text));
const request = (body) => invoke('inventory_request', { request: body });
// The answer of `ask` once it equals `wanted` (or the last one after 10 s).
const until = async (ask, wanted) => {
  let answer;
  for (let i = 0; i < 100; i += 1) {
    answer = await settle(ask());
    if (answer.ok === wanted) break;
    await pause(100);
  }
  return answer;
};
// Resolves once the test has narrowed the window to `width` pixels: the
// test's way of telling the page that it may go on.
const narrowedTo = (width) => new Promise((resolve) => {
  const look = () => {
    if (window.innerWidth !== width) return;
    window.removeEventListener('resize', look);
    resolve();
  };
  window.addEventListener('resize', look);
  look();
});
const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

async function checkBridge() {
  const config = { command: 'auth', auth: { action: 'config' } };
  report('resolve', await settle(request(config)));
  report('resolve-answer', await settle(shell.invoke('inventory_request', { request: config })));
  report('rejections', {
    wrongCase: await settle(invoke('Inventory_request', { request: config })),
    missing: await settle(invoke('inventory_request', {})),
    notObject: await settle(invoke('inventory_request', { request: 5 })),
    badTag: await settle(request({ command: 'nope' })),
    signedOut: await settle(request({ command: 'snapshot' })),
    updateNumber: await settle(invoke('desktop_update', { installVersion: 5 })),
    updateCheck: await settle(invoke('desktop_update', { installVersion: null })),
  });
}

const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
// The page's answer digest, by its rule: the SHA-256 of the list of the
// SHA-256s of the bytes in blocks of 64 KiB.
const answerDigest = async (buffer) => {
  const sums = [];
  for (let at = 0; at < buffer.byteLength; at += 65536) sums.push(await crypto.subtle.digest('SHA-256', buffer.slice(at, at + 65536)));
  return hex(await crypto.subtle.digest('SHA-256', await new Blob(sums).arrayBuffer()));
};

// A held answer's address read as the page reads it: its bytes after a
// normal close with how many messages brought them, or the close's code
// and whether the socket ever opened.
const readHeld = (address) => new Promise((resolve) => {
  const socket = new WebSocket(address);
  socket.binaryType = 'arraybuffer';
  const parts = [];
  let opened = false;
  socket.onopen = () => { opened = true; };
  socket.onmessage = (event) => parts.push(event.data);
  socket.onclose = (event) => {
    if (event.code !== 1000) resolve({ code: event.code, opened });
    else new Blob(parts).arrayBuffer().then((bytes) => resolve({ bytes, messages: parts.length }));
  };
});
const outcome = (read) => (read.bytes ? 'read' : read.opened ? 'broken' : 'refused');

// Large answers held by the shell: the digest it tells against the page's
// digest of the bytes read, each address read once, a dropped one gone, and only the newest
// few kept for a page that reads nothing. One more is left unread for the
// test to knock on from outside.
async function checkHeld(session) {
  const held = () => shell.invoke('inventory_request', { request: { command: 'snapshot', session } });
  const first = await held();
  const read = await readHeld(first.url);
  const again = await readHeld(first.url);
  const dropped = await held();
  const drop = await readHeld(`${dropped.url}?drop`);
  const afterDrop = await readHeld(dropped.url);
  const unread = [];
  for (let i = 0; i < 5; i += 1) unread.push(await held());
  const outcomes = [];
  for (const answer of unread) outcomes.push(outcome(await readHeld(answer.url)));
  const left = await held();
  report('held', {
    size: read.bytes ? read.bytes.byteLength : 0, read: outcome(read), messages: read.messages || 0,
    told: first.digest, digest: read.bytes ? await answerDigest(read.bytes) : null,
    again: outcome(again), drop: outcome(drop), afterDrop: outcome(afterDrop), unread: outcomes,
    left: { url: left.url, digest: left.digest },
  });
}

async function checkWindow() {
  const win = shell.window;
  report('inner-size', await settle(win.call('inner_size')));
  const resized = [];
  const unlisten = await win.onResized((event) => resized.push(event.payload));
  const before = await settle(win.isMaximized());
  await win.toggleMaximize();
  const maximized = await until(() => win.isMaximized(), true);
  await win.toggleMaximize();
  const after = await until(() => win.isMaximized(), false);
  await until(async () => resized.length >= 2, true);
  unlisten();
  report('window-allowed', {
    before, maximized, after, sawResized: resized.length >= 2,
    decorated: await settle(win.call('is_decorated')),
  });
  report('window-refused', {
    setSize: await settle(win.call('set_size', { width: 100, height: 100 })),
    setTitle: await settle(win.call('set_title', { title: 'other' })),
    emit: await settle(invoke('plugin:updater|check', {})),
  });
}

async function checkPolicy() {
  const port = query.get('port');
  let outside;
  try {
    await fetch(`http://127.0.0.1:${port}/`, { mode: 'no-cors' });
    outside = 'reached';
  } catch (error) {
    outside = 'blocked';
  }
  // Leaving our origin: a link, and a new window.
  const link = document.createElement('a');
  link.href = `http://127.0.0.1:${port}/navigation`;
  document.body.append(link);
  link.click();
  const opened = window.open(`http://127.0.0.1:${port}/window`);
  await pause(500);
  report('policy', {
    inlineScriptRan: window.inlineScriptRan === true, outside, desktopFlag: window.__ORVEX_DESKTOP__ === true,
    stayed: location.origin === 'orvex://localhost' || location.href.startsWith('orvex://localhost/'), opened: !!opened,
  });
}

function checkStorage() {
  report('stored', localStorage.getItem('orvex-test'));
  if (query.has('store')) localStorage.setItem('orvex-test', query.get('store'));
}

async function main() {
  const scenario = query.get('scenario') || 'main';
  await afterPaint();
  report('painted', scenario);
  if (scenario === 'paint') {
    if (shell) shell.window.close();
  } else if (scenario === 'main') {
    checkStorage();
    await checkPolicy();
    await checkBridge();
    if (query.has('session')) await checkHeld(query.get('session'));
    await checkWindow();
    report('done', true);
    await pause(Number(query.get('hold') || 0));
    shell.window.close();
  } else if (scenario === 'reload') {
    // An answer that one page left unread is gone for the page loaded after
    // it, which still reads its own.
    const session = query.get('session');
    const held = () => shell.invoke('inventory_request', { request: { command: 'snapshot', session } });
    const unread = sessionStorage.getItem('unread-answer');
    if (unread === null) {
      sessionStorage.setItem('unread-answer', (await held()).url);
      location.reload();
      return;
    }
    sessionStorage.removeItem('unread-answer');
    report('reloaded', { unread: outcome(await readHeld(unread)), own: outcome(await readHeld((await held()).url)) });
    shell.window.close();
  } else if (scenario === 'crowded') {
    // The page reads its answer once the test has lined up connections of
    // another account at the answer socket ahead of it.
    const session = query.get('session');
    const answer = await shell.invoke('inventory_request', { request: { command: 'snapshot', session } });
    report('answer-port', Number(new URL(answer.url).port));
    await narrowedTo(1000);
    report('crowded-read', outcome(await readHeld(answer.url)));
    shell.window.close();
  } else if (scenario === 'idle') {
    checkStorage();
    await pause(500);
    report('done', true);
    shell.window.close();
  } else if (scenario === 'locked') {
    await narrowedTo(1000); // once the test holds the database's write lock
    const pending = settle(request({ command: 'auth', auth: { action: 'config' } }));
    report('sent', true);
    // The held lock keeps the request from ending; the pause only lets it
    // reach the database before the window closes.
    await pause(300);
    shell.window.close();
    report('after-close', await pending);
  } else if (scenario === 'second') {
    report('answer', await settle(request({ command: 'auth', auth: { action: 'config' } })));
    // Proof of life for the test: the window ran this after being narrowed.
    narrowedTo(1000).then(() => report('narrowed', true));
    await pause(Number(query.get('hold') || 1500));
    shell.window.close();
  } else if (scenario === 'update') {
    const check = await settle(invoke('desktop_update', {}));
    report('update-check', check);
    // An install ends the program: this call must never settle.
    const install = await settle(invoke('desktop_update', { installVersion: check.ok.version }));
    report('update-install-settled', install);
  } else if (scenario === 'download') {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(['backup bytes'], { type: 'application/octet-stream' }));
    link.download = 'quarno-orvex-backup-test.sqlite3';
    document.body.append(link);
    const ended = shell.watchDownload(link.href);
    link.click();
    report('download-started', true);
    report('download-ended', await ended);
  } else if (scenario === 'bench') {
    const count = Number(query.get('count') || 20);
    const session = query.get('session');
    const time = async (body, times) => {
      await invokeText('inventory_request', { request: body });
      const start = performance.now();
      for (let i = 0; i < times; i += 1) await invokeText('inventory_request', { request: body });
      return (performance.now() - start) / times;
    };
    report('bench-config-ms', await time({ command: 'auth', auth: { action: 'config' } }, count));
    if (session) report('bench-snapshot-ms', await time({ command: 'snapshot', session }, Number(query.get('snapshots') || 3)));
    shell.window.close();
  }
}

// In a bare web view (the start-up benchmark's floor) only the paint
// scenario runs.
if (shell || query.get('scenario') === 'paint') main().catch((error) => report('page-error', String(error)));
else report('page-error', 'no desktop interface');
