// NavigationPolicy: the navigation and new-window policies of a window's web view: which
// navigations are the top-level page's, which of those stay in the window, and where
// refused addresses and new-window requests go.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/glib_ptr.h"
#include "platform/navigation_decision.h"
#include "platform/opener.h"
#include "platform/window.h"

namespace platform::gtk {

class NavigationPolicy {
 public:
  // Attaches to `view` (kept alive by the policy, as is its content manager) before its
  // first load: its policy decisions, loads and context menus, and the scripts through
  // which the page's documents announce their navigations. `filters` (borrowed) must outlive the policy; `opener`
  // (nullable, borrowed for the policy's life) receives the mailto: and tel: addresses the
  // page navigates to, which the view cannot show. Event-loop thread.
  NavigationPolicy(WebKitWebView* view, const WindowOptions& filters, Opener* opener);
  // Detaches from the view.
  ~NavigationPolicy();
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  // Loads `uri` as the window's own top-level navigation (no filter is asked).
  void load(const std::string& uri);

 private:
  bool allows(const char* uri_text, Navigator who, DecisionPoint point) const;
  void refuse_new_window(const char* uri_text) const;
  // Decides a navigation action of some frame; true when it may go ahead.
  bool decide_action(WebKitNavigationAction* action);
  // A top-level load refused after its request: the engine has stopped the page's own
  // requests without telling them, so the page is loaded again once the refused load has
  // ended, and nothing of it is left waiting for ever.
  void refused_after_request();
  // "Open Link" for a link inside a frame that would navigate the top-level page.
  void open_link_from_frame(const std::string& uri);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_page_announced(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static void on_frame_announced(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static void on_frame_context_link(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer self);

  // Held so that the policy detaches cleanly also after the window destroyed the view.
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  const WindowOptions& filters_;
  Opener* opener_;
  // Whether the top document can announce its navigations (the engine has the Navigation
  // API); without it every top-level navigation is decided at its response only.
  bool announcing_ = false;
  NavigationAnnouncements announcements_;
  // Whether a load of the top-level page has started and not yet committed or failed.
  bool top_load_pending_ = false;
  // The address of the last navigation let go, and of the pending top-level load.
  std::string last_allowed_uri_;
  std::string top_load_uri_;
  // The address of the last navigation let go as the top-level page's own, and of the
  // last top-level document that was not left at once.
  std::string last_top_level_uri_;
  std::string last_committed_uri_;
  // The link of the last context menu opened in a frame, when that link would navigate the
  // top-level page; empty otherwise.
  std::string frame_context_link_;
  // Whether the page is loaded again once the top-level load in progress has ended.
  bool reload_when_ended_ = false;
};

}  // namespace platform::gtk
