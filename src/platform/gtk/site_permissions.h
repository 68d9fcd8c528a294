// SitePermissions: puts the permission requests of the pages in the web views to the user
// as a modal question, remembers the answers per origin and feature in the profile, and
// answers the pages' permission-state queries from them.
//
//   auto permissions = std::make_shared<SitePermissions>(texts);
//   hooks.on_context.push_back([permissions](WebKitWebContext* c, const AppContext& app) {
//     return permissions->attach_context(c, data_dir / kSitePermissionsFile); });
//   hooks.on_view.push_back([permissions](WebKitWebView* v, ...) { permissions->attach_view(v); return ...; });
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/site_permission_store.h"
#include "support/result.h"

namespace platform::gtk {

// The file of the remembered decisions, in the application data folder.
inline constexpr std::string_view kSitePermissionsFile = "webhely-engedelyek.json";

// The texts of the question, verbatim. `question` has the placeholders {origin} and
// {features}; `features` is indexed by SiteFeature.
struct SitePermissionTexts {
  std::string title;
  std::string question;
  std::string remembered;
  std::string allow;
  std::string deny;
  std::string last_separator;  // between the last two feature names
  std::array<std::string, 6> features;
};

// The question's text: `texts.question` with the origin and the names of `features`, joined
// by ", " and, before the last, `texts.last_separator`.
std::string permission_question(const SitePermissionTexts& texts, std::string_view origin,
                                const std::vector<SiteFeature>& features);

// The remembered answer to a request of the page at `origin` for `features`: an allow when
// `store` allows every one of them, a deny when it denies any, nothing (the user is asked)
// otherwise. A page without an origin (empty) is denied: no decision could be kept for it.
std::optional<SiteDecision> remembered_decision(const SitePermissionStore& store, std::string_view origin,
                                                const std::vector<SiteFeature>& features);

// Handles microphone, camera, display capture, notification, location and clipboard-read
// requests; every other kind keeps the engine's default. A request is answered from the
// remembered decisions when they cover it (an allow for every feature it asks for allows
// it, a remembered deny of any of them denies it); otherwise the window of the view is
// brought forward and the user is asked. "Engedélyezés" and "Tiltás" are remembered for
// each feature of the request, except an allow of screen sharing, which is asked for
// every time (its question leaves out the `remembered` note); a question closed without an
// answer denies the request once and remembers nothing. Requests that arrive while a
// question is open wait for it, in order. A permission-state query of the page or of any
// frame in it reports what a request of that feature would get from the remembered
// decisions: "granted", "denied", or "prompt" where the user would be asked. Lives as long
// as the web context and views it is attached to. Main thread.
class SitePermissions {
 public:
  explicit SitePermissions(SitePermissionTexts texts);
  ~SitePermissions();
  SitePermissions(const SitePermissions&) = delete;
  SitePermissions& operator=(const SitePermissions&) = delete;

  // Loads the remembered decisions from `store_path` (empty: kept in memory only) and gives the web processes the
  // remembered notification decisions. Call once, before any view exists.
  support::Result<void> attach_context(WebKitWebContext* context, std::filesystem::path store_path);
  // Answers the view's permission requests and permission-state queries.
  void attach_view(WebKitWebView* view);

 private:
  struct Pending {
    GObjectPtr<WebKitPermissionRequest> request;
    GObjectPtr<WebKitWebView> view;
    std::string origin;
    std::vector<SiteFeature> features;
  };

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_query_permission_state(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);

  std::optional<SiteDecision> remembered(const std::string& origin, const std::vector<SiteFeature>& features) const;
  void ask_next();
  void finish_asking(gint response);

  SitePermissionTexts texts_;
  std::optional<SitePermissionStore> store_;
  std::deque<Pending> queue_;  // the front one is being asked when question_ is set
  GtkWidget* question_ = nullptr;  // the open question, owned by GTK's toplevel list
};

}  // namespace platform::gtk
