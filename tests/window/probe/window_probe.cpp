// A GTK module that the window tests load into the desktop program through
// GTK_MODULES, so that they learn what the window shows without a hook in
// the program: each script dialog the page opens (its kind and exact
// message, numbered from 1), each text that the page's status and alert
// lines show (numbered from 1, as they appear) and the loss of the web
// process are written to standard error as test reports ("ORVEX-TEST <name>
// <JSON>", the form desktop_process.h reads). The hooks run on the main
// thread, before WebKit's own handlers, and change nothing.
#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "web_view_module.h"

namespace {

using orvex::testing::web_view_module::hook;
namespace web_view_module = orvex::testing::web_view_module;

int dialogs_seen = 0;

void report(const std::string& name, const nlohmann::json& value) {
  std::fprintf(stderr, "\nORVEX-TEST %s %s\n", name.c_str(), value.dump().c_str());
  std::fflush(stderr);
}

const char* dialog_kind(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return "prompt";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return "before-unload";
  }
  return "unknown";
}

gboolean on_script_dialog(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* dialog = static_cast<WebKitScriptDialog*>(g_value_get_boxed(&values[1]));
  if (!dialog) return TRUE;
  const char* message = webkit_script_dialog_get_message(dialog);
  report("script-dialog-" + std::to_string(++dialogs_seen),
         {{"kind", dialog_kind(webkit_script_dialog_get_dialog_type(dialog))}, {"message", message ? message : ""}});
  return TRUE;  // stay connected
}

gboolean on_web_process_terminated(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  const auto reason = count >= 2 ? g_value_get_enum(&values[1]) : -1;
  report("web-process-terminated", {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                                               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                                                    : "ended"}});
  return TRUE;
}

// Watches every element with the role "status" or "alert" in the loaded
// page and posts each new text it shows to the probe's own channel.
constexpr const char* kLineWatcher = R"js((() => {
  if (window.__orvexProbeLines) return;
  window.__orvexProbeLines = true;
  const shown = new WeakMap();
  const look = () => {
    for (const line of document.querySelectorAll('[role="status"], [role="alert"]')) {
      // The line's own text, without that of its buttons ("Retry").
      const copy = line.cloneNode(true);
      for (const button of copy.querySelectorAll('button')) button.remove();
      const text = copy.textContent.trim();
      if (shown.get(line) === text) continue;
      shown.set(line, text);
      if (text !== '') window.webkit.messageHandlers.orvexProbe.postMessage(JSON.stringify({ role: line.getAttribute('role'), text, class: line.className }));
    }
  };
  new MutationObserver(look).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
  look();
})();)js";

int lines_seen = 0;

void on_line(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  report("page-line-" + std::to_string(++lines_seen), nlohmann::json::parse(text, nullptr, false));
  g_free(text);
}

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2 || g_value_get_enum(&values[1]) != WEBKIT_LOAD_FINISHED) return TRUE;
  web_view_module::run_watcher(WEBKIT_WEB_VIEW(g_value_get_object(&values[0])), "orvexProbe", G_CALLBACK(on_line),
                               kLineWatcher);
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  // The probe is for the program's own process: the web processes it
  // starts later do not load it.
  g_unsetenv("GTK_MODULES");
  // The signals exist once the class is made; the program makes its web
  // view after GTK has loaded this module.
  g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  hook("script-dialog", on_script_dialog);
  hook("web-process-terminated", on_web_process_terminated);
  hook("load-changed", on_load_changed);
}
