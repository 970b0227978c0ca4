// The desktop shell: one frameless window showing a page in an embedded web
// view, served from the program's own origin, with a message channel from
// the page to native code.
//
// One implementation per platform sits beside this header
// (web_shell_gtk.cpp: GTK 3 and WebKitGTK 4.1). The program describes what
// it needs in a `ShellConfig` and hands the main thread to `run_web_shell`,
// which returns only by ending the process. The shell calls every callback
// of the configuration on the main thread; a `PageCall` may be settled from
// any thread, and the answer reaches the page on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orvex::shell {

// One call of a bridge command by the page, settled exactly once: later
// settlements are ignored. A call dropped unsettled is rejected by the page's
// channel.
class PageCall {
 public:
  virtual ~PageCall() = default;
  virtual const std::string& command() const = 0;
  // The arguments as the JSON text of one object.
  virtual const std::string& arguments_json() const = 0;
  // Success: the answer's JSON text, which the page's script parses.
  virtual void resolve(std::string json_text) = 0;
  // Failure: the message, which the page receives as a plain string.
  virtual void reject(std::string message) = 0;
};

struct ShellWindow {
  std::string label;  // "main"
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct ServedFile {
  std::string bytes;
  std::string mime_type;
  std::string content_security_policy;  // empty: no header
};

struct ShellConfig {
  std::string identifier;  // the application identifier (program class, data folders)
  ShellWindow window;
  std::string start_page;  // path below the origin, "index.html"
  std::span<const unsigned char> icon_png;
  // A file of the program's origin by URL path, or none for 404.
  std::function<std::optional<ServedFile>(std::string_view path)> serve;
  // Runs once after the window appeared, before any page call is taken; an
  // error is fatal.
  std::function<Status()> setup_hook;
  // Takes a bridge command call by moving it out; false when no command has
  // that name (the shell then rejects it with "Command <name> not found").
  std::function<bool(std::unique_ptr<PageCall>& call)> invoke_handler;
  // Whether the page in window `label` may call the shell operation
  // `operation` ("window:close", "event:listen", ...).
  std::function<bool(std::string_view label, bool from_own_origin, std::string_view operation)> permits;
  std::function<std::string(std::string_view operation)> refusal_text;
  // Test builds: console messages of the page go to standard output, and
  // this query is added to the start page's address.
  bool console_to_stdout = false;
  std::string start_query;
};

// Opens the display, creates the window and runs the event loop. Ends the
// process: 0 when the window is closed, 101 with "Unable to start <name>:
// ..." on standard error when the display cannot be opened, 101 with the
// setup hook's error.
[[noreturn]] void run_web_shell(const ShellConfig& config, std::string_view product_name);

}  // namespace orvex::shell
