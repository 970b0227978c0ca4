// A GTK module that the workspace benchmark loads into the desktop program
// through GTK_MODULES, so that the real page, which logs nothing, can be
// timed from inside its own web view without a hook in the program. Once a
// document has loaded it adds a script to the page that watches, on the
// page's clock (epoch milliseconds):
//   - every page call through the shell's message channel: its command and
//     when it was sent and answered;
//   - every read of the snapshot worker: when it was asked, when its reply
//     first reached the main thread (a changed answer comes in pieces),
//     whether the answer had changed, and when the page had drawn what
//     followed (the last paint before 400 ms without one); a load the page
//     settles without the worker (a large answer found unchanged by the
//     digest the program tells) counts as a read asked and handed over
//     when the page drops the answer;
//   - every held answer the page reads from the program's socket: when
//     its first and its last message came;
//   - the first paint that shows rows of the Products table, and the
//     sign-in form's submission;
//   - when the benchmark asks (a file it creates): JSON.parse of the
//     snapshot answer's text in the same web view, the floor of the draw.
// Each is written to standard error as a test report ("ORVEX-TEST <name>
// <JSON>", the form tests/window/desktop_process.h reads), with the loss
// of the web process. The script keeps no answer text; apart from the
// floor it asks nothing of the program and changes nothing the page does.
#include <cstdio>
#include <string>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "../../tests/window/probe/web_view_module.h"

namespace {

using orvex::testing::web_view_module::hook;
namespace web_view_module = orvex::testing::web_view_module;

void report(const std::string& name, const nlohmann::json& value) {
  std::fprintf(stderr, "\nORVEX-TEST %s %s\n", name.c_str(), value.dump().c_str());
  std::fflush(stderr);
}

constexpr const char* kMeter = R"js((() => {
  if (window.__orvexMeter) return;
  window.__orvexMeter = true;
  const post = (name, value) => window.webkit.messageHandlers.orvexMeter.postMessage(JSON.stringify({ name, value }));
  const now = () => performance.timeOrigin + performance.now();
  const productRows = () => document.querySelectorAll('table.product-table tbody tr:not(.spacer)').length;
  const loadingShown = () =>
    [...document.querySelectorAll('[role="status"]')].some((line) => line.textContent.includes('Loading your local inventory'));

  // Paints that follow a change of the document.
  let lastChange = 0;
  let lastPaint = 0;
  let rowsSeen = false;
  const painted = () => {
    lastPaint = now();
    if (!rowsSeen && productRows() > 0) {
      rowsSeen = true;
      post('rows-drawn', { at: lastPaint, rows: productRows() });
    }
  };
  new MutationObserver(() => {
    lastChange = now();
    requestAnimationFrame(() => setTimeout(painted, 0));
  })
    .observe(document.documentElement, { subtree: true, childList: true, characterData: true });

  // A page chosen in the sidebar: the click → the last paint that followed,
  // settled as a read is below.
  let switches = 0;
  document.addEventListener('click', (event) => {
    const button = event.target instanceof Element && event.target.closest('nav[aria-label="Workspace pages"] button');
    if (!button) return;
    const chosen = { number: (switches += 1), what: button.getAttribute('title') || button.textContent, clicked: now() };
    const wait = (quiet = 0, seen = lastPaint) => {
      const stillQuiet = lastPaint === seen;
      if (((stillQuiet ? quiet + 1 : 0) < 4 || lastPaint < lastChange) && now() - chosen.clicked < 120000)
        return setTimeout(() => wait(stillQuiet ? quiet + 1 : 0, lastPaint), 100);
      chosen.drawn = lastPaint > chosen.clicked ? lastPaint : chosen.clicked;
      post(`switch-${chosen.number}`, chosen);
    };
    setTimeout(wait, 0);
  }, true);

  let submitted = false;
  document.addEventListener('submit', () => {
    if (!submitted) post('sign-in', { at: now() });
    submitted = true;
  }, true);

  // Page calls: the bridge script sends each through this channel.
  const channel = window.webkit.messageHandlers.orvex;
  const send = channel.postMessage.bind(channel);
  let calls = 0;
  let snapshotCall = null;
  channel.postMessage = (message) => {
    const sent = now();
    let what = String(message && message.name);
    try {
      const args = JSON.parse(message.args);
      if (args.request) what = args.request.command === 'auth' ? `auth ${args.request.auth && args.request.auth.action}` : args.request.command;
    } catch {}
    if (what === 'snapshot') snapshotCall = message;
    const answer = send(message);
    if (message && message.kind === 'command') {
      const number = (calls += 1);
      const settled = (ok) => post(`call-${number}`, { what, sent, answered: now(), ok });
      answer.then(() => settled(true), () => settled(false));
    }
    return answer;
  };

  // Reads of the snapshot worker, numbered as they are asked. A read has
  // settled once every change of the document has been painted and the
  // page has gone four polls 100 ms apart without a new paint: a poll that
  // waited behind a long task counts as one, so the page's own drawing,
  // queued behind it, is still seen.
  let asked = 0;
  const reads = new Map();
  const settle = (read, quiet = 0, seen = lastPaint) => {
    const stillQuiet = lastPaint === seen;
    if (((stillQuiet ? quiet + 1 : 0) < 4 || lastPaint < lastChange) && now() - read.handed < 30000)
      return setTimeout(() => settle(read, stillQuiet ? quiet + 1 : 0, lastPaint), 100);
    read.drawn = lastPaint > read.handed ? lastPaint : read.handed;
    read.settled = now();
    read.rows = productRows();
    read.loading = loadingShown();
    post(`load-${read.number}`, read);
  };
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(...args) {
      super(...args);
      // A changed answer comes in pieces and then its end; the hand-over
      // begins with the first reply of a read.
      this.addEventListener('message', (event) => {
        const at = now();
        const reply = event.data || {};
        const read = reads.get(reply.id);
        // The worker asking for the answer's socket hands nothing over.
        if (!read || 'socket' in reply) return;
        if (read.handed === undefined) read.handed = at;
        if ('piece' in reply) return;
        reads.delete(reply.id);
        if (reply.read) read.changed = !reply.read.unchanged;
        else read.failure = JSON.stringify(reply.failure);
        settle(read);
      });
    }
    postMessage(message, ...rest) {
      if (message && message.source) reads.set(message.id, { number: (asked += 1), asked: now(), source: message.source.kind });
      return super.postMessage(message, ...rest);
    }
  };
  // A large answer whose digest equals the snapshot shown is not read by
  // the worker: the page only tells the program to forget it, by opening
  // its address with "?drop". Such a load is handed over (found unchanged)
  // when the page does so. A held answer the page reads is timed as its
  // bytes come: when its socket was opened, when its first and last
  // message came (the answer's last byte is then in the page's hands) and
  // when it closed.
  const BaseSocket = window.WebSocket;
  let sockets = 0;
  window.WebSocket = class extends BaseSocket {
    constructor(address, ...rest) {
      super(address, ...rest);
      if (String(address).endsWith('?drop')) {
        const at = now();
        settle({ number: (asked += 1), asked: at, handed: at, changed: false, source: 'held-digest' });
        return;
      }
      const socket = { number: (sockets += 1), opened: now(), messages: 0, bytes: 0 };
      this.addEventListener('message', (event) => {
        const at = now();
        if (socket.messages === 0) socket.first = at;
        socket.last = at;
        socket.messages += 1;
        socket.bytes += event.data && event.data.byteLength ? event.data.byteLength : 0;
      });
      this.addEventListener('close', (event) => {
        socket.closed = now();
        socket.code = event.code;
        post(`socket-${socket.number}`, socket);
      });
    }
  };
  // A held answer's text, read from the program's socket as the page does;
  // `timing` is told when its first and last message came, in ms from the
  // socket's opening (the bytes' way alone, with nothing else to do).
  const readHeld = (address, timing) => new Promise((resolve, reject) => {
    const opened = performance.now();
    const socket = new BaseSocket(address);
    socket.binaryType = 'arraybuffer';
    const parts = [];
    socket.onmessage = (event) => {
      timing.last = performance.now() - opened;
      if (parts.length === 0) timing.first = timing.last;
      parts.push(event.data);
    };
    socket.onclose = (event) => (event.code === 1000 ? new Blob(parts).text().then(resolve) : reject(String(event.code)));
  });
  // The floor, when the benchmark asks for it: the page's last snapshot
  // call sent again and its answer fetched as the bridge script does, then
  // parsed five times on this thread. The text is dropped afterwards. With
  // it, the time the answer's bytes took through the socket.
  window.__orvexMeterFloor = async () => {
    if (snapshotCall === null) return post('floor', { error: 'no snapshot call seen' });
    const answer = await send(snapshotCall);
    const socket = {};
    const text = answer.startsWith('#') ? await readHeld(answer.slice(1).split(' ')[0], socket) : answer;
    const runs = [];
    const spans = [];
    for (let run = 0; run < 5; run += 1) {
      const start = performance.now();
      JSON.parse(text);
      runs.push(performance.now() - start);
      spans.push([performance.timeOrigin + start, now()]);
    }
    post('floor', { runs, spans, chars: text.length, bytes: new Blob([text]).size, socket });
  };
  post('meter', { at: now() });
})();)js";

WebKitWebView* meter_view = nullptr;
std::string floor_request;

// The benchmark asks for the floor by creating the file that
// ORVEX_METER_FLOOR_FILE names. (Not by a signal: JavaScriptCore suspends
// threads for its collector with one, in this process too.)
gboolean on_floor_poll(gpointer) {
  if (meter_view && g_file_test(floor_request.c_str(), G_FILE_TEST_EXISTS)) {
    g_unlink(floor_request.c_str());
    webkit_web_view_evaluate_javascript(meter_view, "window.__orvexMeterFloor && window.__orvexMeterFloor()", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

void on_meter(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (message.is_object() && message.contains("name") && message["name"].is_string())
    report(message["name"].get<std::string>(), message.value("value", nlohmann::json()));
}

gboolean on_web_process_terminated(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  const auto reason = count >= 2 ? g_value_get_enum(&values[1]) : -1;
  report("web-process-terminated", {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                                               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                                                    : "ended"}});
  return TRUE;
}

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2 || g_value_get_enum(&values[1]) != WEBKIT_LOAD_FINISHED) return TRUE;
  meter_view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  web_view_module::run_watcher(meter_view, "orvexMeter", G_CALLBACK(on_meter), kMeter);
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  // For the program's own process: the web processes it starts later do
  // not load it.
  g_unsetenv("GTK_MODULES");
  g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  hook("web-process-terminated", on_web_process_terminated);
  hook("load-changed", on_load_changed);
  if (const char* file = g_getenv("ORVEX_METER_FLOOR_FILE"); file && *file) {
    floor_request = file;
    g_timeout_add(250, on_floor_poll, nullptr);
  }
}
