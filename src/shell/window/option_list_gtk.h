// The list that a <select> of the page opens, shown by the shell in place of
// WebKitGTK's own. WebKit's list measures every option's row before it
// first draws: a selection of 10,000 products took 0.5 to 0.6 s from the
// press to the drawn list at every opening (about 0.3 s at 2,000). This one
// is made of the same widgets and looks and answers the same, but its rows
// all have one height, so that only the rows in view are measured: about
// 35 ms at any length. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace orvex::shell {

// From now on the option lists of `view`'s page are shown by the shell.
void show_option_lists(WebKitWebView* view);

}  // namespace orvex::shell
