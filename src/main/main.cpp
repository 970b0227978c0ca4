// The desktop program `quarno_orvex`. A test build (ORVEX_TEST_PAGE_BUILD)
// carries the test page instead of the page, writes the page's console to
// standard output and passes ORVEX_TEST_SCENARIO to the page as its query.
// Test builds with ORVEX_TEST_UPDATE_SETTINGS take their update feed from
// the environment (desktop_app.cpp); the shipped program reads neither.
#include <cstdlib>

#include "main/desktop_app.h"

int main() {
  orvex::desktop::TestHooks hooks;
#ifdef ORVEX_TEST_PAGE_BUILD
  hooks.console_to_stdout = true;
  if (const char* scenario = std::getenv("ORVEX_TEST_SCENARIO")) hooks.start_query = scenario;
#endif
  orvex::desktop::run_app(hooks);
}
