// The list that a <select> of the page opens, shown by the shell in place of
// WebKitGTK's own. WebKit's list measures every option's row before it
// first draws: with 10,000 products it took 0.6 s from WebKit's request to
// the drawn list at every opening (75 ms at 2,000), and the selections of
// the warehouse dialogs answered a press in 0.55 to 0.65 s. This one is
// made of the same widgets and looks and answers the same, but its rows
// all have one height, so that only the rows in view are measured: 50 ms
// at 10,000 options, 27 ms at 2,000 (bench/desktop/option_list_bench.cpp).
// Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace orvex::shell {

// From now on the option lists of `view`'s page are shown by the shell.
void show_option_lists(WebKitWebView* view);

}  // namespace orvex::shell
