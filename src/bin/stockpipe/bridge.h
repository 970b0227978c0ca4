// The console request bridge: one request from standard input, one answer
// line on standard output, exit status 0. A relay outside the system starts
// it once per request so the page also works in an ordinary browser.
#pragma once

#include <cstddef>

namespace orvex::stockpipe {

// The largest request accepted (70 MiB).
inline constexpr std::size_t MAX_REQUEST_BYTES = 73'400'320;

// The whole program. Answers the exit status: 0 after either envelope, 101
// when standard output cannot be written.
int bridge_main();

}  // namespace orvex::stockpipe
