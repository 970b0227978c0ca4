// A GTK module that the window tests load into the desktop program through
// GTK_MODULES, so that they learn what the window shows without a hook in
// the program: each script dialog the page opens (its kind and exact
// message, numbered from 1) and the loss of the web process are written to
// standard error as test reports ("ORVEX-TEST <name> <JSON>", the form
// desktop_process.h reads). The hooks run on the main thread, before
// WebKit's own handlers, and change nothing.
#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

namespace {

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

void hook(const char* signal, GSignalEmissionHook handler) {
  const guint id = g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW);
  if (id != 0) g_signal_add_emission_hook(id, 0, handler, nullptr, nullptr);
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
}
