/*
 * Turns the built-in JSON configuration into the context the desktop shell runs with, decides
 * which shell operations the page may call, and builds the content security policy served with it.
 * build_app_context stops at the first required setting that is missing or of the wrong kind and
 * answers its error. Its result then feeds the other two steps: the grants go to operation_allowed
 * and the context to served_policy.
 */
#include "main/app_context.h"

#include <utility>

#include "util/app_config.h"

namespace orvex::desktop {
namespace {

using nlohmann::json;

Result<std::string> text_at(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fail("The configuration has no text " + std::string(key));
  return it->get<std::string>();
}

// Accepts only JSON integers: 800 passes, while 800.0 is a floating-point number and is refused.
Result<int> number_at(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return fail("The configuration has no number " + std::string(key));
  return it->get<int>();
}

// Requires exactly one configured window; none or two both fail. The pointer refers into config,
// so nothing is copied before the checks are done.
Result<WindowSettings> window_settings(const json& config) {
  const json* windows = nullptr;
  if (auto app = config.find("app"); app != config.end() && app->is_object())
    if (auto w = app->find("windows"); w != app->end() && w->is_array() && w->size() == 1) windows = &*w;
  if (!windows || !(*windows)[0].is_object()) return fail("The configuration has no window");
  const json& w = (*windows)[0];
  WindowSettings s;
  auto title = text_at(w, "title");
  auto width = number_at(w, "width");
  auto height = number_at(w, "height");
  auto min_width = number_at(w, "minWidth");
  auto min_height = number_at(w, "minHeight");
  if (!title) return fail(title.error());
  for (const auto* n : {&width, &height, &min_width, &min_height})
    if (!*n) return fail(n->error());
  s.title = *title;
  s.width = *width;
  s.height = *height;
  s.min_width = *min_width;
  s.min_height = *min_height;
  s.decorations = w.value("decorations", true);
  return s;
}

std::string directive_name(std::string_view directive) {
  const auto space = directive.find(' ');
  return std::string(directive.substr(0, space));
}

}  // namespace

// An operation not in this set is refused. The transparent comparison lets operation_allowed look
// up a string_view without building a string.
const std::set<std::string, std::less<>>& granted_window_operations() {
  static const std::set<std::string, std::less<>> kOperations{
      // queries
      "window:is_maximized", "window:is_minimized", "window:is_fullscreen", "window:is_focused",
      "window:is_visible", "window:is_decorated", "window:is_resizable", "window:is_maximizable",
      "window:is_minimizable", "window:is_closable", "window:inner_size", "window:outer_size",
      "window:inner_position", "window:outer_position", "window:scale_factor", "window:title",
      // the changes the page's own title bar makes
      "window:close", "window:minimize", "window:start_dragging", "window:toggle_maximize",
      "window:internal_toggle_maximize",
      // the resized event
      "event:listen", "event:unlisten"};
  return kOperations;
}

Result<AppContext> build_app_context(AssetSet assets) {
  // With exceptions turned off, a syntax error yields a discarded value, which is not an object
  // and fails the next check.
  const json config = json::parse(APP_CONFIG_JSON, nullptr, false);
  if (!config.is_object()) return fail("The configuration document is not a JSON object");
  AppContext context;
  auto name = text_at(config, "productName");
  auto version = text_at(config, "version");
  auto identifier = text_at(config, "identifier");
  if (!name) return fail(name.error());
  if (!version) return fail(version.error());
  if (!identifier) return fail(identifier.error());
  context.package = {.name = *name, .version = *version, .description = "Quarno ORVEX", .short_name = "quarno-orvex"};
  context.identifier = *identifier;

  auto window = window_settings(config);
  if (!window) return fail(window.error());
  context.window = std::move(*window);

  // Indexing a const object requires the key to exist. window_settings has already found app to be
  // an object, so this must stay after it.
  const json& app = config["app"];
  auto security = app.find("security");
  if (security == app.end() || !security->is_object()) return fail("The configuration has no security settings");
  auto csp = text_at(*security, "csp");
  if (!csp) return fail(csp.error());
  context.csp = *csp;

  if (auto bundle = config.find("bundle"); bundle != config.end() && bundle->contains("icon"))
    for (const auto& icon : (*bundle)["icon"])
      if (icon.is_string()) context.icons.push_back(icon.get<std::string>());
  if (auto plugins = config.find("plugins"); plugins != config.end()) context.plugins = *plugins;

  // The label is not read from the configuration; it is the one WindowSettings starts with.
  context.grants = {.windows = {context.window.label}, .operations = granted_window_operations()};
  context.assets = assets;
  return context;
}

// All three conditions must hold: the page's own origin, a granted window label and a granted
// operation. With no granted windows, everything is refused.
bool operation_allowed(const PermissionGrants& grants, std::string_view window_label, bool from_own_origin,
                       std::string_view operation) {
  if (!from_own_origin) return false;
  bool window_matches = false;
  for (const auto& w : grants.windows) window_matches = window_matches || w == window_label;
  return window_matches && grants.operations.contains(operation);
}

std::string operation_refused(std::string_view operation) {
  return "The page may not use the shell operation " + std::string(operation) + ".";
}

// Copies the configured directives, replaces connect-src and appends the script rule. With one
// script hash H, "default-src 'self'; connect-src 'self'" becomes "default-src 'self'; connect-src
// ipc:; script-src 'self' H".
std::string served_policy(const AppContext& context) {
  std::string policy;
  std::string_view rest = context.csp;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view directive = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (directive.starts_with(' ')) directive.remove_prefix(1);
    // Skips the empty piece that a doubled or trailing semicolon leaves.
    if (directive.empty()) continue;
    if (!policy.empty()) policy += "; ";
    policy += directive_name(directive) == "connect-src" ? std::string("connect-src ipc:") : std::string(directive);
  }
  // Browsers use the first directive of a name, so this one takes effect only if the configured
  // policy has no script-src.
  policy += "; script-src 'self'";
  for (auto hash : context.assets.script_hashes) {
    policy += ' ';
    policy += hash;
  }
  return policy;
}

}  // namespace orvex::desktop
