// The application context: what the desktop shell must know before it
// opens the window, built once at start-up from the compiled-in
// configuration document and the embedded page.
//
// `build_app_context` runs on the start-up thread; the record is read-only
// afterwards and may be read from any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/asset_set.h"
#include "util/result.h"

namespace orvex::desktop {

struct PackageInfo {
  std::string name;         // "QUARNO ORVEX"
  std::string version;      // "1.0.0"
  std::string description;  // "Quarno ORVEX"
  std::string short_name;   // "quarno-orvex"
};

struct WindowSettings {
  std::string label = "main";
  std::string start_page = "index.html";
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool decorations = false;
  bool resizable = true;
  bool developer_tools = false;
};

// The shell operations the page may call: granted to windows whose label is
// one of `windows`, for pages from the program's own origin only.
struct PermissionGrants {
  std::vector<std::string> windows;
  std::set<std::string, std::less<>> operations;
};

struct AppContext {
  PackageInfo package;
  std::string identifier;
  WindowSettings window;
  std::string csp;  // as the document gives it
  std::vector<std::string> icons;
  nlohmann::json plugins;  // {"updater": {"endpoints": [...], "pubkey": "..."}}
  PermissionGrants grants;
  AssetSet assets;
};

// Reads APP_CONFIG_JSON. It fails only when the compiled-in document lacks
// a value the program needs, which a build would not ship.
Result<AppContext> build_app_context(AssetSet assets);

// The window operations of the shell (queries, and the changes the page's
// own title bar needs) and the event subscription it uses.
const std::set<std::string, std::less<>>& granted_window_operations();

// Whether a page call to the shell operation `operation` is allowed.
bool operation_allowed(const PermissionGrants& grants, std::string_view window_label, bool from_own_origin,
                       std::string_view operation);

// The text a refused shell operation rejects with.
std::string operation_refused(std::string_view operation);

// The content security policy served with an HTML page: the document's
// policy with `connect-src` narrowed to the IPC scheme (the page talks to
// the program only through the shell's message channel, so no http origin
// is needed) and `script-src 'self'` with the build-time script hashes.
std::string served_policy(const AppContext& context);

}  // namespace orvex::desktop
