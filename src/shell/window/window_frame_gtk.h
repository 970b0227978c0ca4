// The frame that a window without decorations lacks, for GTK 3: resizing
// from the window's edges, and the last primary-button press that a page's
// drag region turns into a window move. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace orvex::shell {

// Lets `content` (filling `window`) start a resize when pressed within a
// few pixels of the window's border, and remembers its presses.
void attach_window_frame(GtkWindow* window, GtkWidget* content);

// Starts moving `window` with the press that is still held, if any.
void begin_window_move(GtkWindow* window);

}  // namespace orvex::shell
