#include "shell/window/downloads_gtk.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

// A download is written into a private folder (mode 0700) beside the chosen
// file, made owner-only there and then moved into place, so no other user
// can read it at any moment, not even half written.
struct Destination {
  fs::path chosen;
  fs::path folder;
  fs::path file;
  bool replace = false;  // the person agreed to replace an existing file
  bool failed = false;
};

void remove_folder(const Destination& d) {
  std::error_code ec;
  fs::remove_all(d.folder, ec);
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (auto* d = static_cast<Destination*>(g_object_get_data(G_OBJECT(download), "orvex-destination"))) d->failed = true;
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* d = static_cast<Destination*>(g_object_get_data(G_OBJECT(download), "orvex-destination"));
  if (!d) return;
  if (!d->failed && chmod(d->file.c_str(), 0600) == 0) {
    const unsigned flags = d->replace ? 0 : RENAME_NOREPLACE;
    renameat2(AT_FDCWD, d->file.c_str(), AT_FDCWD, d->chosen.c_str(), flags);
  }
  remove_folder(*d);
}

void start_into(WebKitDownload* download, const fs::path& chosen, bool replace) {
  std::string folder = (chosen.parent_path() / ".quarno-orvex-download-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    webkit_download_cancel(download);
    return;
  }
  auto* d = new Destination{chosen, folder, fs::path(folder) / chosen.filename(), replace};
  g_object_set_data_full(G_OBJECT(download), "orvex-destination", d,
                         [](gpointer p) { delete static_cast<Destination*>(p); });
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  gchar* uri = g_filename_to_uri(d->file.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) {
      // The dialog has asked before accepting an existing file.
      const bool exists = g_file_test(name, G_FILE_TEST_EXISTS);
      start_into(download, fs::path(name), exists);
      g_free(name);
    } else {
      webkit_download_cancel(download);
    }
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* parent = GTK_WINDOW(data);
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (suggested && *suggested) gtk_file_chooser_set_current_name(chooser, suggested);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), g_object_ref(download));
  gtk_widget_show(dialog);
  return TRUE;  // the destination is set when the person answers
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

void manage_downloads(WebKitWebContext* context, GtkWindow* parent) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), parent);
}

}  // namespace orvex::platform
