#include "shell/window/downloads_gtk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/download_staging.h"
#include "platform/saved_files.h"

namespace orvex::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPendingKey = "orvex-pending-download";

std::function<void(const DownloadOutcome&)> report_ended;

// One download, from the page's link to its outcome. The web view writes
// into `staging`, a folder of our own (mode 0700) that nobody else can
// enter, never beside the chosen file: what lands at the chosen name is
// written by `platform::save_file`, whose every step is checked. The
// folder stays locked while the save runs, so that a later sweep tells it
// from one that a killed save left.
struct PendingDownload {
  std::string address;
  fs::path chosen;
  platform::ExistingFile existing = platform::ExistingFile::keep;
  std::optional<platform::DownloadStaging> staging;
  fs::path staged;  // the web view's finished file
  bool cancelled = false;
  std::string failure;
};

std::string save_failure(int code) { return std::string(platform::kSaveFailedText) + std::system_category().message(code); }

void remove_staging(PendingDownload& d) { d.staging.reset(); }

// A backup staged by a save that was killed stays whole in the temporary
// folder until someone removes it; each start and each save sweeps what
// such saves of this account left. Off the main thread: the temporary
// folder may hold many entries, or sit on a slow disk.
void sweep_abandoned_staging() {
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_run_in_thread(task, [](GTask* done, gpointer, gpointer, GCancellable*) {
    platform::remove_abandoned_download_folders(g_get_tmp_dir());
    g_task_return_boolean(done, TRUE);
  });
  g_object_unref(task);
}

void report(const PendingDownload& d) {
  DownloadOutcome outcome{d.address};
  if (!d.failure.empty()) {
    outcome.kind = DownloadOutcome::Kind::failed;
    outcome.message = d.failure;
  } else {
    outcome.kind = d.cancelled ? DownloadOutcome::Kind::cancelled : DownloadOutcome::Kind::saved;
  }
  if (report_ended) report_ended(outcome);
}

PendingDownload* pending_of(WebKitDownload* download) {
  return static_cast<PendingDownload*>(g_object_get_data(G_OBJECT(download), kPendingKey));
}

// Off the main thread: copying and syncing a 50 MB backup would freeze the
// window.
void save_staged(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* d = static_cast<PendingDownload*>(data);
  const int staged = ::open(d->staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (staged < 0) {
    d->failure = save_failure(errno);
  } else {
    if (auto saved = platform::save_file(staged, d->chosen, d->existing); !saved) d->failure = saved.error();
    ::close(staged);
  }
  remove_staging(*d);
  g_task_return_boolean(task, TRUE);
}

void on_staged_saved(GObject*, GAsyncResult* result, gpointer) {
  report(*static_cast<PendingDownload*>(g_task_get_task_data(G_TASK(result))));
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  PendingDownload* d = pending_of(download);
  if (!d || !d->failure.empty()) return;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) d->cancelled = true;
  else d->failure = std::string(platform::kSaveFailedText) + (error && error->message ? error->message : "unknown error");
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* d = static_cast<PendingDownload*>(g_object_steal_data(G_OBJECT(download), kPendingKey));
  if (!d) return;
  if (d->failure.empty() && !d->cancelled) {
    // The web view may have written elsewhere than asked (it never does
    // today); its own word on where is taken.
    if (const char* uri = webkit_download_get_destination(download))
      if (gchar* name = g_filename_from_uri(uri, nullptr, nullptr)) {
        d->staged = name;
        g_free(name);
      }
    GTask* task = g_task_new(nullptr, nullptr, on_staged_saved, nullptr);
    g_task_set_task_data(task, d, [](gpointer p) { delete static_cast<PendingDownload*>(p); });
    g_task_run_in_thread(task, save_staged);
    g_object_unref(task);
    return;
  }
  remove_staging(*d);
  report(*d);
  delete d;
}

// The web view writes into a new private folder; the chosen file is
// written only once the download is complete.
void start_into(WebKitDownload* download, PendingDownload& d, const fs::path& chosen, bool exists) {
  d.chosen = chosen;
  d.existing = exists ? platform::ExistingFile::replace : platform::ExistingFile::keep;
  sweep_abandoned_staging();
  auto staging = platform::DownloadStaging::make(g_get_tmp_dir());
  if (!staging) {
    d.failure = save_failure(staging.error());
    webkit_download_cancel(download);
    return;
  }
  d.staging.emplace(std::move(*staging));
  d.staged = d.staging->file();
  gchar* uri = g_filename_to_uri(d.staged.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  PendingDownload* d = pending_of(download);
  gchar* name = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (d && name) {
    // The dialog has asked before accepting an existing file.
    start_into(download, *d, fs::path(name), g_file_test(name, G_FILE_TEST_EXISTS));
  } else {
    webkit_download_cancel(download);
  }
  g_free(name);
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
  auto* d = new PendingDownload;
  if (WebKitURIRequest* request = webkit_download_get_request(download))
    if (const char* uri = webkit_uri_request_get_uri(request)) d->address = uri;
  g_object_set_data_full(G_OBJECT(download), kPendingKey, d,
                         [](gpointer p) { delete static_cast<PendingDownload*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void manage_downloads(WebKitWebContext* context, GtkWindow* parent,
                      std::function<void(const DownloadOutcome&)> ended) {
  report_ended = std::move(ended);
  sweep_abandoned_staging();
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), parent);
}

}  // namespace orvex::shell
