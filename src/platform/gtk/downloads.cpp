#include "platform/gtk/downloads.h"

#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/glib_ptr.h"
#include "support/url.h"

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

constexpr char kDownloadStateKey[] = "brelko-download-state";

// A download whose destination WebKit asked for and that the handler has not been asked about.
struct Waiting {
  GObjectPtr<WebKitDownload> download;
  fs::path proposed;
};

// The wiring of one view; shared by the connections that reach it.
struct Attachment {
  WebKitWebView* view = nullptr;  // compared only, never dereferenced; null once destroyed
  GObjectPtr<WebKitWebContext> context;
  gulong started_handler = 0;
  platform::DownloadHandler handler;
  std::deque<Waiting> waiting;
  bool deciding = false;
  // The download last sent to a destination, until its file exists or it has ended.
  GObjectPtr<WebKitDownload> awaiting_file;
};

// What the wiring keeps about one download of the view; owned by the download.
struct DownloadState {
  std::shared_ptr<Attachment> attachment;
  bool failed = false;
  bool ended = false;
};

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kDownloadStateKey));
}

// WebKit's own default folder for downloads.
fs::path default_download_folder() {
  if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  return g_get_home_dir();
}

std::string download_url(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Tells the handler that the download given `destination` has ended without success before
// it was sent there, so that a name claimed for it is given up; its own end is not
// reported again.
void report_unsent(Attachment& attachment, WebKitDownload* download, const fs::path& destination) {
  if (DownloadState* state = state_of(download)) state->ended = true;
  platform::DownloadEvent event;
  event.kind = platform::DownloadEvent::Kind::kFinished;
  event.url = download_url(download);
  event.final_path = destination;
  event.success = false;
  attachment.handler(event);
}

// Asks the handler about one download and carries out its answer. True when the download
// was sent to a destination, false when it was cancelled.
bool decide(Attachment& attachment, WebKitDownload* download, fs::path proposed) {
  platform::DownloadEvent event;
  event.kind = platform::DownloadEvent::Kind::kRequested;
  event.url = download_url(download);
  event.destination = std::move(proposed);
  // A download whose address does not parse is cancelled without asking.
  if (!support::parse_url(event.url) || !attachment.handler(event)) {
    webkit_download_cancel(download);
    return false;
  }
  GCharPtr uri(g_filename_to_uri(event.destination.c_str(), nullptr, nullptr));
  if (!uri) {
    report_unsent(attachment, download, event.destination);
    webkit_download_cancel(download);
    return false;
  }
  webkit_download_set_allow_overwrite(
      download, event.overwrite == platform::DownloadEvent::Overwrite::kAllow ? TRUE : FALSE);
  webkit_download_set_destination(download, uri.get());
  return true;
}

// Hands the waiting downloads to the handler, one at a time and in arrival order. Holds back
// while a decision is being made (its dialog runs a nested event loop that can deliver more
// downloads) and while the download decided last has not created its file yet, so that the
// handler sees every name it gave out as taken on disk.
void decide_waiting(Attachment& attachment) {
  if (attachment.deciding) return;
  attachment.deciding = true;
  while (!attachment.awaiting_file && !attachment.waiting.empty()) {
    Waiting next = std::move(attachment.waiting.front());
    attachment.waiting.pop_front();
    const DownloadState* state = state_of(next.download.get());
    if (state && state->ended) continue;  // failed while it waited
    if (decide(attachment, next.download.get(), std::move(next.proposed)) && !(state && state->ended)) {
      attachment.awaiting_file = std::move(next.download);
    }
  }
  attachment.deciding = false;
}

// The download has its file or has ended: the next waiting download may be decided.
void release_if_awaited(Attachment& attachment, WebKitDownload* download) {
  if (attachment.awaiting_file.get() != download) return;
  attachment.awaiting_file.reset();
  decide_waiting(attachment);
}

// Answers WebKit's question for the destination; always handled here (TRUE), now or later.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_filename, gpointer data) {
  auto& attachment = *static_cast<DownloadState*>(data)->attachment;
  fs::path proposed = default_download_folder() / fs::path(suggested_filename ? suggested_filename : "");
  attachment.waiting.push_back(
      {GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))), std::move(proposed)});
  decide_waiting(attachment);
  return TRUE;
}

void on_created_destination(WebKitDownload* download, const gchar* /*destination*/, gpointer data) {
  release_if_awaited(*static_cast<DownloadState*>(data)->attachment, download);
}

void on_failed(WebKitDownload* /*download*/, GError* /*error*/, gpointer data) {
  static_cast<DownloadState*>(data)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  if (state.ended) return;
  state.ended = true;
  platform::DownloadEvent event;
  event.kind = platform::DownloadEvent::Kind::kFinished;
  event.url = download_url(download);
  if (const gchar* destination = webkit_download_get_destination(download)) {
    GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
    if (path) event.final_path = fs::path(path.get());
  }
  event.success = !state.failed;
  state.attachment->handler(event);
  release_if_awaited(*state.attachment, download);
}

void delete_download_state(gpointer data) { delete static_cast<DownloadState*>(data); }

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
  const auto& attachment = *static_cast<std::shared_ptr<Attachment>*>(data);
  if (attachment->view == nullptr || webkit_download_get_web_view(download) != attachment->view) return;
  auto* state = new DownloadState{attachment};
  g_object_set_data_full(G_OBJECT(download), kDownloadStateKey, state, delete_download_state);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

void on_view_destroyed(GtkWidget* /*view*/, gpointer data) {
  Attachment& attachment = **static_cast<std::shared_ptr<Attachment>*>(data);
  attachment.view = nullptr;
  if (attachment.started_handler != 0) {
    g_signal_handler_disconnect(attachment.context.get(), attachment.started_handler);
    attachment.started_handler = 0;
  }
}

void delete_attachment_ref(gpointer data, GClosure* /*closure*/) {
  delete static_cast<std::shared_ptr<Attachment>*>(data);
}

}  // namespace

void attach_download_handler(WebKitWebView* view, platform::DownloadHandler handler) {
  if (!handler) return;  // WebKit's own behaviour: the proposed place
  auto attachment = std::make_shared<Attachment>();
  attachment->view = view;
  attachment->context.reset(WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(view))));
  attachment->handler = std::move(handler);
  attachment->started_handler = g_signal_connect_data(
      attachment->context.get(), "download-started", G_CALLBACK(on_download_started),
      new std::shared_ptr<Attachment>(attachment), delete_attachment_ref, GConnectFlags(0));
  g_signal_connect_data(view, "destroy", G_CALLBACK(on_view_destroyed), new std::shared_ptr<Attachment>(attachment),
                        delete_attachment_ref, GConnectFlags(0));
}

}  // namespace platform::gtk
