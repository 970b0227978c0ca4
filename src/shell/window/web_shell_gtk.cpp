// The desktop shell on Linux: GTK 3 and WebKitGTK 4.1.
//
// The page is served under the scheme "orvex" from the origin
// "orvex://localhost", registered secure and CORS-enabled so that module
// scripts and local storage work. Page calls arrive on the user content
// manager's message channel with a reply; they are answered on the main
// thread. A large answer (a snapshot of tens of megabytes) would be
// converted and copied character by character through that channel, which
// takes seconds; it is instead held under a random one-time name and the
// page reads it from the shell's loopback socket (held_answers.h; the
// socket's source is added to the policy's connect-src). The page is told
// the answer's digest with its address (answer_digest.h: the page's own
// rule), so that it can leave an answer it already shows unread (it then
// asks for the address with the query "drop"). Everything here runs on the
// main thread except `PageCall::resolve`/`reject`, which digest a large
// answer and hand it to the main thread, and the socket's own thread.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/folders.h"
#include "shell/window/answer_digest.h"
#include "shell/window/downloads_gtk.h"
#include "shell/window/held_answers.h"
#include "shell/window/option_list_gtk.h"
#include "shell/window/page_bridge_script.h"
#include "shell/window/web_shell.h"
#include "shell/window/window_frame_gtk.h"

namespace orvex::shell {
namespace {

constexpr const char* kScheme = "orvex";
// Answers from this size on are read by the page from the held answers'
// socket (see above).
constexpr size_t kInlineAnswerLimit = 256 * 1024;
constexpr std::string_view kOrigin = "orvex://localhost";
constexpr const char* kForeignPageText = "Calls are accepted only from the program's own page.";
constexpr const char* kDroppedCallText = "The call ended without an answer.";
// The window's own scroll bar stands beside the page, as a web view's does
// on Windows, instead of over it as GTK's overlay scroll bars do: the
// page's window buttons sit at the window's right edge, and an overlay bar
// there took every press on the right half of "Close window", its cross
// included, on any page long enough to scroll. Only the window's bar: the
// page's inner scrolling boxes keep GTK's (all of them made classic, the
// sidebar's bar narrowed its links until they wrapped). Its thumb is a grey
// that stands out from both palettes' backgrounds.
constexpr const char* kWindowScrollBar =
    "html::-webkit-scrollbar { width: 12px; height: 12px; background: transparent; }"
    "html::-webkit-scrollbar-thumb { border: 3px solid transparent; border-radius: 6px;"
    " background: #7d8a9899 content-box; }"
    "html::-webkit-scrollbar-thumb:hover { background-color: #7d8a98e6; }"
    "html::-webkit-scrollbar-corner { background: transparent; }";

[[noreturn]] void exit_now(int status) {
  // Requests still running are abandoned, and static destructors are
  // skipped: worker threads may be inside SQLite.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

bool is_own_origin(std::string_view uri) {
  for (std::string_view prefix : {std::string_view("orvex://localhost/"), std::string_view("blob:orvex://localhost/")})
    if (uri.starts_with(prefix)) return true;
  return uri == kOrigin;
}

struct Shell {
  const ShellConfig* config = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool setup_done = false;
  std::vector<std::pair<std::string, std::unique_ptr<PageCall>>> held_calls;  // kind, call
  int last_width = 0;
  int last_height = 0;
  // Large answers waiting for the page to read them; none when no
  // loopback port could be had, and large answers then come with the reply.
  std::unique_ptr<HeldAnswers> held_answers;
};

Shell shell;

bool shows_own_origin() {
  const char* uri = webkit_web_view_get_uri(shell.view);
  return uri && is_own_origin(uri);
}

// ---------------------------------------------------------------------------
// Page calls

struct Reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

bool is_held(const std::string& text) { return shell.held_answers && text.size() >= kInlineAnswerLimit; }

// `digest` is the answer's when it is large (worked out off the main
// thread, as hashing tens of megabytes takes a while).
void deliver(Reply r, bool ok, std::string text, const std::string& digest) {
  if (ok && is_held(text) && !digest.empty()) {
    // A JSON text never begins with "#": the page reads this as the
    // address from which it reads the answer once, and the answer's digest.
    std::string reference = shell.held_answers->hold(std::move(text));
    reference.insert(0, 1, '#');
    reference += ' ';
    reference += digest;
    text = std::move(reference);
  }
  if (ok) {
    JSCValue* value = jsc_value_new_string(r.context, text.c_str());
    webkit_script_message_reply_return_value(r.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(r.reply, text.c_str());
  }
  webkit_script_message_reply_unref(r.reply);
  g_object_unref(r.context);
}

class GtkPageCall final : public PageCall {
 public:
  GtkPageCall(std::string command, std::string arguments, WebKitScriptMessageReply* reply, JSCContext* context)
      : command_(std::move(command)), arguments_(std::move(arguments)),
        reply_{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))} {}
  ~GtkPageCall() override { settle(false, kDroppedCallText); }

  const std::string& command() const override { return command_; }
  const std::string& arguments_json() const override { return arguments_; }
  void resolve(std::string json_text) override { settle(true, std::move(json_text)); }
  void reject(std::string message) override { settle(false, std::move(message)); }

 private:
  struct Answer {
    Reply reply;
    bool ok;
    std::string text;
    std::string digest;
  };

  void settle(bool ok, std::string text) {
    if (settled_.exchange(true)) return;
    std::string digest = ok && is_held(text) ? answer_digest(text) : std::string();
    auto* answer = new Answer{reply_, ok, std::move(text), std::move(digest)};
    g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
      auto* a = static_cast<Answer*>(data);
      deliver(a->reply, a->ok, std::move(a->text), a->digest);
      delete a;
      return G_SOURCE_REMOVE;
    }, answer);
  }

  std::string command_;
  std::string arguments_;
  Reply reply_;
  std::atomic<bool> settled_{false};
};

std::string size_json(int width, int height) {
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string bool_json(bool value) { return value ? "true" : "false"; }

std::string json_string(const std::string& text) {
  JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  char* json = jsc_value_to_json(value, 0);
  std::string out = json ? json : "\"\"";
  g_free(json);
  g_object_unref(value);
  g_object_unref(context);
  return out;
}

GdkWindowState window_state() {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(shell.window));
  return w ? gdk_window_get_state(w) : GdkWindowState(0);
}

// The answer of one window operation, or none when the shell has none of
// that name. Sizes are in device pixels, positions in logical ones.
std::optional<std::string> window_operation(std::string_view name) {
  GtkWindow* w = shell.window;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  if (name == "is_maximized") return bool_json(gtk_window_is_maximized(w));
  if (name == "is_minimized") return bool_json(window_state() & GDK_WINDOW_STATE_ICONIFIED);
  if (name == "is_fullscreen") return bool_json(window_state() & GDK_WINDOW_STATE_FULLSCREEN);
  if (name == "is_focused") return bool_json(gtk_window_is_active(w));
  if (name == "is_visible") return bool_json(gtk_widget_get_visible(GTK_WIDGET(w)));
  if (name == "is_decorated") return bool_json(gtk_window_get_decorated(w));
  if (name == "is_resizable") return bool_json(gtk_window_get_resizable(w));
  if (name == "is_maximizable" || name == "is_minimizable") return bool_json(true);
  if (name == "is_closable") return bool_json(gtk_window_get_deletable(w));
  if (name == "scale_factor") return std::to_string(scale);
  if (name == "title") {
    const char* title = gtk_window_get_title(w);
    return json_string(title ? title : "");
  }
  if (name == "inner_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return size_json(width * scale, height * scale);
  }
  if (name == "outer_size") {
    GdkRectangle frame{};
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(g, &frame);
    return size_json(frame.width * scale, frame.height * scale);
  }
  if (name == "inner_position" || name == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
  }
  if (name == "close") {
    gtk_window_close(w);
    return "null";
  }
  if (name == "minimize") {
    gtk_window_iconify(w);
    return "null";
  }
  if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    return "null";
  }
  if (name == "start_dragging") {
    begin_window_move(w);
    return "null";
  }
  return std::nullopt;
}

void dispatch(const std::string& kind, std::unique_ptr<PageCall> call) {
  const ShellConfig& config = *shell.config;
  if (kind == "command") {
    const std::string name = call->command();
    if (!config.invoke_handler(call) && call) call->reject("Command " + name + " not found");
    return;
  }
  // Shell operations: the window's own and the resized event.
  const std::string operation = (kind == "event" ? "event:" : "window:") + call->command();
  if (!config.permits(config.window.label, shows_own_origin(), operation)) {
    call->reject(config.refusal_text(operation));
    return;
  }
  if (kind == "event") {
    call->resolve("null");
    return;
  }
  if (auto answer = window_operation(call->command())) call->resolve(std::move(*answer));
  else call->reject(config.refusal_text(operation));
}

std::string text_member(JSCValue* message, const char* name) {
  std::string out;
  JSCValue* member = jsc_value_object_get_property(message, name);
  if (member && jsc_value_is_string(member)) {
    char* text = jsc_value_to_string(member);
    out = text;
    g_free(text);
  }
  if (member) g_object_unref(member);
  return out;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  if (!shows_own_origin() || !jsc_value_is_object(message)) {
    webkit_script_message_reply_return_error_message(reply, kForeignPageText);
    return TRUE;
  }
  std::string kind = text_member(message, "kind");
  auto call = std::make_unique<GtkPageCall>(text_member(message, "name"), text_member(message, "args"), reply,
                                            jsc_value_get_context(message));
  if (!shell.setup_done) {
    shell.held_calls.emplace_back(std::move(kind), std::move(call));
    return TRUE;
  }
  dispatch(kind, std::move(call));
  return TRUE;
}

// ---------------------------------------------------------------------------
// The page's files

void finish(WebKitURISchemeRequest* request, guint status, std::string bytes, const std::string& mime,
            const std::string& policy) {
  auto* held = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(held->data(), held->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// The policy with the held answers' socket among its connect-src sources.
std::string with_answer_source(std::string policy) {
  if (!shell.held_answers || policy.empty()) return policy;
  constexpr std::string_view kConnect = "connect-src";
  for (size_t at = 0; (at = policy.find(kConnect, at)) != std::string::npos; at += kConnect.size()) {
    if (at != 0 && policy[at - 1] != ' ' && policy[at - 1] != ';') continue;
    const size_t end = policy.find(';', at);
    std::string source = shell.held_answers->source();
    source.insert(0, 1, ' ');
    policy.insert(end == std::string::npos ? policy.size() : end, source);
    break;
  }
  return policy;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (uri && path && is_own_origin(uri))
    if (auto file = shell.config->serve(path)) {
      finish(request, 200, std::move(file->bytes), file->mime_type, with_answer_source(file->content_security_policy));
      return;
    }
  finish(request, 404, "Not Found", "text/plain", "");
}

// A new page load forgets the answers the old page did not read.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED && shell.held_answers) shell.held_answers->forget_all();
}

// ---------------------------------------------------------------------------
// Navigation: the window shows the program's own page and nothing else.

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  // Frames given a whole document as text (print previews) stay allowed.
  if (is_own_origin(target) || target == "about:blank" || target == "about:srcdoc") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Window

void emit_resized(int width, int height) {
  if (!shows_own_origin()) return;
  const std::string script =
      "window.__ORVEX__ && window.__ORVEX__.emitResized(" + size_json(width, height) + ");";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Tells the page how a download that it started ended; a page loaded since
// has nothing waiting for it and ignores the answer.
void report_download(const DownloadOutcome& outcome) {
  if (!shows_own_origin()) return;
  const char* kind = outcome.kind == DownloadOutcome::Kind::saved       ? "saved"
                     : outcome.kind == DownloadOutcome::Kind::cancelled ? "cancelled"
                                                                        : "failed";
  const std::string script = "window.__ORVEX__ && window.__ORVEX__.settleDownload(" + json_string(outcome.address) +
                             ", {\"outcome\":\"" + kind + "\",\"message\":" + json_string(outcome.message) + "});";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer) {
  if (event->width != shell.last_width || event->height != shell.last_height) {
    shell.last_width = event->width;
    shell.last_height = event->height;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.window));
    emit_resized(event->width * scale, event->height * scale);
  }
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) { exit_now(0); }

gboolean run_setup_hook(gpointer) {
  if (auto done = shell.config->setup_hook(); !done) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", done.error().c_str());
    exit_now(101);
  }
  shell.setup_done = true;
  auto held = std::move(shell.held_calls);
  for (auto& [kind, call] : held) dispatch(kind, std::move(call));
  return G_SOURCE_REMOVE;
}

gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), nullptr);
  g_idle_add_full(G_PRIORITY_HIGH, run_setup_hook, nullptr, nullptr);
  return FALSE;
}

void set_icon(GtkWindow* window, std::span<const unsigned char> png) {
  if (png.empty()) return;
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  g_object_unref(stream);
}

WebKitWebContext* web_context(const ShellConfig& config) {
  // Local storage and the web view's other data live in the program's own
  // data folder.
  WebKitWebsiteDataManager* data = nullptr;
  if (auto base = platform::roaming_app_data_folder()) {
    const std::string dir = (*base / config.identifier / "webview").string();
    const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / config.identifier / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", dir.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  }
  WebKitWebContext* context = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
  if (data) g_object_unref(data);
  // The page and its answers are local: WebKit's memory cache gains nothing
  // and kept tens of megabytes of answers alive in the web process.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // WebKit's memory pressure handling keeps its defaults. A lower limit
  // or a shorter poll only makes the web process throw away its compiled
  // code and hint its collector while a snapshot is read: measured on the
  // 200,000-movement workspace, the replaced snapshots were given back no
  // sooner and every refresh cost the page more time.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return context;
}

WebKitWebView* web_view(const ShellConfig& config, WebKitWebContext* context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script(page_bridge_script());
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  WebKitUserStyleSheet* scroll_bar = webkit_user_style_sheet_new(kWindowScrollBar, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                 WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, scroll_bar);
  webkit_user_style_sheet_unref(scroll_bar);
  const std::string channel(kPageChannel);
  g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_page_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page is drawn without GL. It is forms and lists, which gain nothing
  // from it, and where GL is done in software (no graphics driver, a
  // virtual machine, a remote desktop) compositing through it costs the web
  // process about 160 MiB from the start, a second of shader compiling at
  // the first draw and its drawing threads' time on every changed page.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, config.console_to_stdout);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  // WebKit's own list of a select's options is slow to open on the
  // catalogue's thousands of products (option_list_gtk.h).
  show_option_lists(view);
  return view;
}

}  // namespace

void run_web_shell(const ShellConfig& config, std::string_view product_name) {
  shell.config = &config;
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(std::string(product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Unable to start %.*s: failed to initialize GTK: cannot open display\n",
                 static_cast<int>(product_name.size()), product_name.data());
    exit_now(101);
  }

  shell.held_answers = HeldAnswers::start(std::string(kOrigin));
  WebKitWebContext* context = web_context(config);
  shell.view = web_view(config, context);

  shell.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = shell.window;
  gtk_window_set_title(window, config.window.title.c_str());
  gtk_window_set_role(window, config.window.label.c_str());
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_default_size(window, config.window.width, config.window.height);
  GdkGeometry limits{};
  limits.min_width = config.window.min_width;
  limits.min_height = config.window.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_icon(window, config.icon_png);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  attach_window_frame(window, GTK_WIDGET(shell.view));
  manage_downloads(context, window, report_download);

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);

  std::string start = std::string(kOrigin) + "/" + config.start_page;
  if (!config.start_query.empty()) start += "?" + config.start_query;
  webkit_web_view_load_uri(shell.view, start.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  gtk_main();
  exit_now(0);
}

}  // namespace orvex::shell
