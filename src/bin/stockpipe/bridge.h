// The console request bridge: one request from standard input, one answer
// line on standard output, exit status 0. A relay outside the system starts
// it once per request so the page also works in an ordinary browser.
#pragma once

namespace orvex::stockpipe {

// The whole program. Answers the exit status: 0 after either envelope, 101
// when standard output cannot be written.
int bridge_main();

}  // namespace orvex::stockpipe
