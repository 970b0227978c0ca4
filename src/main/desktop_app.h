// The desktop program's start-up: builds the application context on a
// start-up thread with a large stack, opens the window and hands the main
// thread to the shell's event loop; the start-up hook opens (creates,
// migrates) the workspace database before any page call is served, and the
// command handler sends the two bridge commands to their workers.
//
// `run_app` is called once, on the main thread, and ends the process.
#pragma once

#include <memory>

#include "shell/window/web_shell.h"

namespace orvex::desktop {

// Only test builds set these: the page's console goes to standard output
// and the start page gets `start_query`.
struct TestHooks {
  bool console_to_stdout = false;
  std::string start_query;
};

[[noreturn]] void run_app(const TestHooks& hooks = {});

// The command handler: takes calls of `inventory_request` and
// `desktop_update` (moving them out of `call`) and starts their work;
// false for any other name. Runs on the main thread and never waits.
bool invoke_handler(std::unique_ptr<shell::PageCall>& call);

}  // namespace orvex::desktop
