// The script the shell injects into every page of its window before the
// page's own script runs: the desktop flag, the script interface through
// which the page calls bridge commands and window operations, the
// drag-region handling and the window's resized event. Constant text.
//
// What the page sees (names of this program):
//   window.__ORVEX_DESKTOP__ === true
//   window.__ORVEX__.invoke(command, args)      -> Promise of { text } (the answer's
//     JSON text) or, for a large answer, { url, digest }: the one-time address
//     of the held answer's socket (held_answers.h) and the answer's digest
//     (answer_digest.h); the page reads the socket itself
//   window.__ORVEX__.window.label               -> "main"
//   window.__ORVEX__.window.call(operation, args), .minimize(), .toggleMaximize(),
//     .close(), .isMaximized(), .startDragging(), .onResized(handler) -> Promise of unlisten
// Failures reject with the message as a plain string. A press of the primary
// button on an element carrying `data-orvex-drag-region` moves the window;
// a double click toggles its maximised state.
#pragma once

#include <string_view>

namespace orvex::shell {

// The name of the page's message channel to the shell.
inline constexpr std::string_view kPageChannel = "orvex";

std::string_view page_bridge_script();

}  // namespace orvex::shell
