// Downloads that the page starts (backups, CSV files), for WebKitGTK: the
// person picks the file in a save dialog, which asks before replacing an
// existing file, and the file is written readable by its owner only (a
// backup holds every account's password hash). Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvex::platform {

void manage_downloads(WebKitWebContext* context, GtkWindow* parent);

}  // namespace orvex::platform
