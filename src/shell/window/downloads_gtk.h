// Downloads that the page starts (backups, CSV files), for WebKitGTK: the
// person picks the file in a save dialog, which asks before replacing an
// existing file. The web view writes the download into a private folder of
// its own; the file is then saved whole or not at all (saved_files.h), off
// the main thread, and the page hears how each download ended: saved,
// cancelled in the dialog, or failed with the reason. Main thread only.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvex::shell {

struct DownloadOutcome {
  enum class Kind { saved, cancelled, failed };
  std::string address;  // what the page downloaded (its own blob: address)
  Kind kind = Kind::failed;
  std::string message;  // failed: the text the person reads
};

// `ended` runs on the main thread once for every download of `context`.
void manage_downloads(WebKitWebContext* context, GtkWindow* parent,
                      std::function<void(const DownloadOutcome&)> ended);

}  // namespace orvex::shell
