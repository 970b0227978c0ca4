// What the GTK modules that watch the desktop program's web view from
// inside its own process share: hooking the web view's signals for every
// view, and a watcher script whose messages come back to the module.
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvex::testing::web_view_module {

// Calls `handler` on every emission of `signal` by any web view.
inline void hook(const char* signal, GSignalEmissionHook handler) {
  const guint id = g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW);
  if (id != 0) g_signal_add_emission_hook(id, 0, handler, nullptr, nullptr);
}

// Runs `script` in the view's document; its script messages to `channel`
// (window.webkit.messageHandlers.<channel>) reach `on_message`, which is
// connected once per content manager.
inline void run_watcher(WebKitWebView* view, const char* channel, GCallback on_message, const char* script) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (!g_object_get_data(G_OBJECT(content), channel)) {
    g_object_set_data(G_OBJECT(content), channel, GINT_TO_POINTER(1));
    g_signal_connect(content, ("script-message-received::" + std::string(channel)).c_str(), on_message, nullptr);
    webkit_user_content_manager_register_script_message_handler(content, channel);
  }
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orvex::testing::web_view_module
