#include "platform/gtk/site_permissions.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/gtk/window.h"

namespace platform::gtk {
namespace {

using support::Result;

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// The features a request asks for; empty for the kinds this class leaves to the engine.
std::vector<SiteFeature> features_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {SiteFeature::kDisplayCapture};
    std::vector<SiteFeature> features;
    if (webkit_user_media_permission_is_for_audio_device(media)) features.push_back(SiteFeature::kMicrophone);
    if (webkit_user_media_permission_is_for_video_device(media)) features.push_back(SiteFeature::kCamera);
    return features;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {SiteFeature::kNotifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {SiteFeature::kGeolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {SiteFeature::kClipboardRead};
  return {};
}

std::string origin_text(WebKitSecurityOrigin* origin) {
  if (origin == nullptr) return {};
  GCharPtr text(webkit_security_origin_to_string(origin));
  return text ? std::string(text.get()) : std::string();
}

// The origin of the page shown in `view`; empty for a page without one (about:blank,
// data: URLs). WebKitGTK does not say which frame of the page asks, and a frame of another
// origin can ask only where the page has delegated the feature to it.
std::string origin_of_view(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  std::string text = origin_text(origin);
  if (origin != nullptr) webkit_security_origin_unref(origin);
  return text;
}

void answer(WebKitPermissionRequest* request, SiteDecision decision) {
  if (decision == SiteDecision::kAllow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// A list of new WebKitSecurityOrigin for `origins`, for the engine's notification setup.
GList* security_origins(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const auto& origin : origins) {
    if (WebKitSecurityOrigin* parsed = webkit_security_origin_new_for_uri(origin.c_str())) {
      list = g_list_prepend(list, parsed);
    }
  }
  return g_list_reverse(list);
}

void free_security_origins(GList* list) {
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// Button labels with the first letter as the mnemonic (Alt plus that letter answers).
std::string mnemonic(const std::string& label) { return "_" + label; }

}  // namespace

std::string permission_question(const SitePermissionTexts& texts, std::string_view origin,
                                const std::vector<SiteFeature>& features) {
  std::string names;
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (i > 0) names += i + 1 == features.size() ? texts.last_separator : std::string(", ");
    names += texts.features.at(static_cast<std::size_t>(features[i]));
  }
  std::string question = texts.question;
  // The origin goes in last, so that braces in it are never taken for a placeholder.
  replace_all(question, "{features}", names);
  replace_all(question, "{origin}", origin);
  return question;
}

std::optional<SiteDecision> remembered_decision(const SitePermissionStore& store, std::string_view origin,
                                                const std::vector<SiteFeature>& features) {
  if (origin.empty()) return SiteDecision::kDeny;
  bool all_allowed = true;
  for (SiteFeature feature : features) {
    auto decision = store.decision(origin, feature);
    if (decision == SiteDecision::kDeny) return SiteDecision::kDeny;
    if (!decision) all_allowed = false;
  }
  if (all_allowed) return SiteDecision::kAllow;
  return std::nullopt;
}

SitePermissions::SitePermissions(SitePermissionTexts texts) : texts_(std::move(texts)) {}

SitePermissions::~SitePermissions() {
  if (question_ != nullptr) {
    g_signal_handlers_disconnect_by_data(question_, this);
    gtk_widget_destroy(question_);
  }
  for (auto& pending : queue_) webkit_permission_request_deny(pending.request.get());
}

Result<void> SitePermissions::attach_context(WebKitWebContext* context, std::filesystem::path store_path) {
  store_ = SitePermissionStore::load(std::move(store_path));
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), this);
  return {};
}

void SitePermissions::attach_view(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
}

void SitePermissions::on_initialize_notification_permissions(WebKitWebContext* context, gpointer self) {
  auto* permissions = static_cast<SitePermissions*>(self);
  if (!permissions->store_) return;
  GList* allowed =
      security_origins(permissions->store_->origins_with(SiteFeature::kNotifications, SiteDecision::kAllow));
  GList* denied = security_origins(permissions->store_->origins_with(SiteFeature::kNotifications, SiteDecision::kDeny));
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  free_security_origins(allowed);
  free_security_origins(denied);
}

gboolean SitePermissions::on_query_permission_state(WebKitWebView* view, WebKitPermissionStateQuery* query,
                                                    gpointer self) {
  auto* permissions = static_cast<SitePermissions*>(self);
  const char* name = webkit_permission_state_query_get_name(query);
  auto feature = feature_of_name(name != nullptr ? name : "");
  if (!feature || !permissions->store_) return FALSE;
  // Keyed as requests are: by the page's origin, also when a frame of another origin asks,
  // so that the state a frame reads is the answer its request would get.
  auto decision = permissions->remembered(origin_of_view(view), {*feature});
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_PROMPT;
  if (decision) {
    state = *decision == SiteDecision::kAllow ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED;
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

gboolean SitePermissions::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* permissions = static_cast<SitePermissions*>(self);
  auto features = features_of(request);
  if (features.empty()) return FALSE;
  Pending pending{GObjectPtr<WebKitPermissionRequest>(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))),
                  GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view))), origin_of_view(view),
                  std::move(features)};
  permissions->queue_.push_back(std::move(pending));
  if (permissions->question_ == nullptr) permissions->ask_next();
  return TRUE;
}

std::optional<SiteDecision> SitePermissions::remembered(const std::string& origin,
                                                         const std::vector<SiteFeature>& features) const {
  if (!store_) return SiteDecision::kDeny;
  return remembered_decision(*store_, origin, features);
}

void SitePermissions::ask_next() {
  // Requests that an earlier answer now covers are answered without a question.
  while (!queue_.empty()) {
    auto decision = remembered(queue_.front().origin, queue_.front().features);
    if (!decision) break;
    answer(queue_.front().request.get(), *decision);
    queue_.pop_front();
  }
  if (queue_.empty()) return;
  const Pending& pending = queue_.front();

  // The question is modal to the view's window, which is brought forward first, so that
  // the question never stands alone while its window is hidden in the tray.
  present_window_of(pending.view.get());
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(pending.view.get()));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;

  const std::string text = permission_question(texts_, pending.origin, pending.features);
  question_ = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL,
                                     GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(question_), texts_.title.c_str());
  // The note that the answer is remembered would not be true of an allow of screen sharing.
  if (std::ranges::all_of(pending.features, keeps_allow)) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question_), "%s", texts_.remembered.c_str());
  }
  gtk_dialog_add_button(GTK_DIALOG(question_), mnemonic(texts_.deny).c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(question_), mnemonic(texts_.allow).c_str(), GTK_RESPONSE_ACCEPT);
  // Deny is the safe answer: Enter chooses it, and it holds the focus.
  gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_REJECT);
  if (GtkWidget* deny = gtk_dialog_get_widget_for_response(GTK_DIALOG(question_), GTK_RESPONSE_REJECT)) {
    gtk_widget_grab_focus(deny);
  }
  g_signal_connect(question_, "response", G_CALLBACK(on_response), this);
  gtk_window_present(GTK_WINDOW(question_));
}

void SitePermissions::on_response(GtkDialog*, gint response, gpointer self) {
  static_cast<SitePermissions*>(self)->finish_asking(response);
}

void SitePermissions::finish_asking(gint response) {
  g_signal_handlers_disconnect_by_data(question_, this);
  gtk_widget_destroy(question_);
  question_ = nullptr;
  if (queue_.empty()) return;
  Pending pending = std::move(queue_.front());
  queue_.pop_front();
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    const SiteDecision decision = response == GTK_RESPONSE_ACCEPT ? SiteDecision::kAllow : SiteDecision::kDeny;
    // A decision that cannot be written still holds for this run; the page gets its answer.
    for (SiteFeature feature : pending.features) (void)store_->remember(pending.origin, feature, decision);
    answer(pending.request.get(), decision);
  } else {
    // Closed without an answer: refused this once, asked again next time.
    webkit_permission_request_deny(pending.request.get());
  }
  ask_next();
}

}  // namespace platform::gtk
