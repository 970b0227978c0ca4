/*
 * Holds the JavaScript that links the page to the shell and hands it out as constant text. Calls
 * from the page pass through `send`, which posts kind, name and JSON arguments on the message
 * channel; `invoke` wraps the reply text, while `call` parses it. In the other direction the shell
 * evaluates `emitResized` and `settleDownload`, which reach the handlers and promises that
 * `onResized` and `watchDownload` stored in the script's closure.
 */
#include "shell/window/page_bridge_script.h"

namespace orvex::shell {

// The script spells out names used elsewhere: the channel must equal `kPageChannel`, and
// `emitResized` and `settleDownload` are called by name from `emit_resized` and `report_download`.
std::string_view page_bridge_script() {
  // The opening guard keeps a second run from adding another mousedown listener. A reply "#A D"
  // becomes url "A" and digest "D". `emitResized` walks a copy of the set, so a handler may
  // unlisten meanwhile, and rethrows errors from a timer so the remaining handlers still run.
  static constexpr std::string_view kScript = R"js((() => {
  'use strict';
  if (window.__ORVEX__ || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.orvex) return;
  const channel = window.webkit.messageHandlers.orvex;
  const messageOf = (failure) =>
    typeof failure === 'string' ? failure
      : failure && typeof failure.message === 'string' ? failure.message : String(failure);
  // A command's answer is handed to the page as { text }, or, for a large
  // one, which arrives as "#", the address of the shell's socket, a space
  // and the answer's digest, as { url, digest }: the page reads the socket
  // itself, on the thread it chooses, or leaves an answer it already shows
  // unread (the address with the query "drop" forgets it).
  const send = (kind, name, args) =>
    channel.postMessage({ kind, name: String(name), args: JSON.stringify(args === undefined ? {} : args) })
      .catch((failure) => { throw messageOf(failure); });
  const answerOf = (text) =>
    (text.startsWith('#') ? { url: text.slice(1).split(' ')[0], digest: text.split(' ')[1] || null } : { text });
  const invoke = (command, args) => send('command', command, args).then(answerOf);
  const call = (operation, args) => send('window', operation, args).then((text) => JSON.parse(text));
  const resizedHandlers = new Set();
  const win = Object.freeze({
    label: 'main',
    call,
    isMaximized: () => call('is_maximized'),
    minimize: () => call('minimize'),
    toggleMaximize: () => call('toggle_maximize'),
    close: () => call('close'),
    startDragging: () => call('start_dragging'),
    onResized: (handler) => send('event', 'listen', { event: 'resized' }).then(() => {
      const entry = (size) => handler({ event: 'resized', payload: size });
      resizedHandlers.add(entry);
      return () => {
        if (resizedHandlers.delete(entry)) send('event', 'unlisten', { event: 'resized' }).catch(() => {});
      };
    }),
  });
  const emitResized = (size) => {
    for (const handler of [...resizedHandlers]) {
      try { handler(size); } catch (error) { setTimeout(() => { throw error; }); }
    }
  };
  // Downloads that the page waits on, by the address it handed to the web
  // view; the shell settles each once, with how the save ended.
  const downloads = new Map();
  const watchDownload = (address) => new Promise((settle) => { downloads.set(String(address), settle); });
  const settleDownload = (address, outcome) => {
    const settle = downloads.get(address);
    if (!settle) return;
    downloads.delete(address);
    settle(outcome);
  };
  Object.defineProperty(window, '__ORVEX__', {
    value: Object.freeze({ invoke, window: win, emitResized, watchDownload, settleDownload }),
  });
  Object.defineProperty(window, '__ORVEX_DESKTOP__', { value: true });
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-orvex-drag-region]')) return;
    event.preventDefault();
    if (event.detail === 2) call('internal_toggle_maximize').catch(() => {});
    else call('start_dragging').catch(() => {});
  }, true);
})();
)js";
  // The view points into static storage and so outlives the call; `web_view` copies it because a
  // view promises no terminating null.
  return kScript;
}

}  // namespace orvex::shell
