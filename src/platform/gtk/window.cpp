#include "platform/gtk/window.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/launch_activation.h"
#include "support/url.h"

namespace platform::gtk {
namespace {

using support::ErrorCode;
using support::unexpected;

std::optional<support::Url> parse(const char* text) {
  if (text == nullptr) return std::nullopt;
  auto url = support::parse_url(text);
  if (!url) return std::nullopt;
  return std::move(*url);
}

bool is_web_scheme(const support::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

int logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

// A link clicked with the middle button, or with Ctrl or Shift held, asks for a new
// window (or tab) in every browser; it is treated as a new-window request, wherever in
// the page the link is.
bool is_new_window_click(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  if (webkit_navigation_action_get_mouse_button(action) == 2) return true;
  return (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

// The view's data key under which its GtkShellWindow is found.
constexpr char kWindowOfView[] = "brelko-shell-window";

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

// An address without its fragment: the top document's navigate event and the navigation
// action that follows it name one navigation, whatever either keeps of the fragment.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// The script world, script message handler and script of the top-level announcements.
// The world is the window's own: the page's scripts can neither see nor send into it.
constexpr const char* kNavigationWorld = "brelko-navigation";
constexpr const char* kAnnounceHandler = "topNavigation";
// How many announcements are kept while no navigation action comes.
constexpr std::size_t kMaxAnnounced = 16;

// Runs in the top frame only, at the start of each of its documents: before every
// cross-document navigation of the top document starts (link clicks, form submissions,
// location changes, meta refresh, a frame navigating the top), the document's navigate
// event names the destination; the script passes it on and decides nothing. Downloads
// (links with a download attribute) are not navigations of the page.
constexpr const char* kAnnounceScript =
    "(() => {"
    " if (typeof navigation === 'undefined') return;"
    " const handler = window.webkit.messageHandlers.topNavigation;"  // kAnnounceHandler
    " navigation.addEventListener('navigate', (event) => {"
    "  if (event.destination.sameDocument || event.downloadRequest !== null) return;"
    "  handler.postMessage(String(event.destination.url));"
    " });"
    "})();";

// The page's own scripts keep the web platform they had without the Navigation API: the
// engine has it only as a feature under test, and a web client that finds
// window.navigation may start routing through it. Runs in the page's world of every
// frame, before the page's scripts; the window's own world keeps its copy.
constexpr const char* kHideNavigationScript =
    "for (const name of ['navigation', 'Navigation', 'NavigateEvent', 'NavigationHistoryEntry',"
    " 'NavigationTransition', 'NavigationDestination', 'NavigationCurrentEntryChangeEvent',"
    " 'NavigationActivation', 'NavigationPrecommitController']) {"
    " try { delete window[name]; } catch (e) {} }";

// The Navigation API is off by default in this engine; without it no navigation is ever
// announced and every top-level navigation falls back to the response check.
void enable_navigation_api(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

support::Result<std::unique_ptr<GtkShellWindow>> GtkShellWindow::create(
    WindowOptions options, WebKitWebContext* context, const std::vector<WebViewHook>& view_hooks,
    const AppContext& app, Opener* opener, std::function<void()> on_destroyed) {
  if (options.drag_drop_handler) {
    return unexpected(ErrorCode::kUnsupported, "this shell has no file drop handler of its own");
  }
  std::unique_ptr<GtkShellWindow> self(new GtkShellWindow(std::move(options), opener, std::move(on_destroyed)));
  const WindowOptions& o = self->options_;

  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(self->window_);
  gtk_window_set_title(window, o.title.c_str());
  // The default size of a GTK window is the size of its content, without the frame the
  // window manager adds, in logical pixels.
  gtk_window_set_default_size(window, logical_pixels(o.width), logical_pixels(o.height));

  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* view = GTK_WIDGET(self->view_);
  // The view is the window's only content, so its minimum size is the window's minimum
  // inner size; GTK passes it on to the window manager as the size hint.
  gtk_widget_set_size_request(view, logical_pixels(o.min_width), logical_pixels(o.min_height));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_object_set_data(G_OBJECT(self->view_), kWindowOfView, self.get());

  g_signal_connect(self->window_, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect(self->window_, "window-state-event", G_CALLBACK(on_state_changed), self.get());
  g_signal_connect(self->window_, "focus-in-event", G_CALLBACK(on_focus_changed), self.get());
  g_signal_connect(self->window_, "focus-out-event", G_CALLBACK(on_focus_changed), self.get());
  g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(view, "create", G_CALLBACK(on_create), self.get());
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), self.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), self.get());

  enable_navigation_api(self->view_);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(self->view_);
  const std::string announced_signal = std::string("script-message-received::") + kAnnounceHandler;
  g_signal_connect(content, announced_signal.c_str(), G_CALLBACK(on_announced), self.get());
  webkit_user_content_manager_register_script_message_handler_in_world(content, kAnnounceHandler, kNavigationWorld);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kAnnounceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kNavigationWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitUserScript* hide = webkit_user_script_new(kHideNavigationScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, hide);
  webkit_user_script_unref(hide);

  for (const auto& hook : view_hooks) {
    if (auto attached = hook(self->view_, o, app); !attached) return unexpected(attached.error());
  }

  webkit_web_view_load_uri(self->view_, o.url.c_str());
  if (o.visible) gtk_widget_show(self->window_);
  return self;
}

GtkShellWindow::~GtkShellWindow() {
  if (window_ == nullptr) return;
  g_object_set_data(G_OBJECT(view_), kWindowOfView, nullptr);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
}

GtkShellWindow* GtkShellWindow::of_view(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  return static_cast<GtkShellWindow*>(g_object_get_data(G_OBJECT(view), kWindowOfView));
}

void present_window_of(WebKitWebView* view) {
  GtkShellWindow* window = GtkShellWindow::of_view(view);
  if (window == nullptr) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

support::Result<void> GtkShellWindow::alive() const {
  if (window_ == nullptr) return unexpected(ErrorCode::kNotFound, "the window " + options_.label + " is gone");
  return {};
}

support::Result<void> GtkShellWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_show(window_);
  return {};
}

support::Result<void> GtkShellWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_hide(window_);
  return {};
}

support::Result<void> GtkShellWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

support::Result<void> GtkShellWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  present_for_user(GTK_WINDOW(window_));
  return {};
}

support::Result<bool> GtkShellWindow::is_visible() {
  if (auto ok = alive(); !ok) return unexpected(ok.error());
  return gtk_widget_get_visible(window_) != FALSE;
}

support::Result<bool> GtkShellWindow::is_minimized() {
  if (auto ok = alive(); !ok) return unexpected(ok.error());
  return minimized_;
}

void GtkShellWindow::on_window_event(std::function<void(WindowEvent&)> handler) {
  handlers_.push_back(std::move(handler));
}

void GtkShellWindow::deliver(WindowEvent& event) {
  // By index: a handler may add another handler.
  for (std::size_t i = 0; i < handlers_.size(); ++i) handlers_[i](event);
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  WindowEvent event(WindowEvent::Kind::kCloseRequested);
  static_cast<GtkShellWindow*>(self)->deliver(event);
  return event.close_prevented() ? TRUE : FALSE;
}

gboolean GtkShellWindow::on_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  WindowEvent other(WindowEvent::Kind::kOther);
  window->deliver(other);
  return FALSE;
}

gboolean GtkShellWindow::on_focus_changed(GtkWidget*, GdkEvent*, gpointer self) {
  WindowEvent other(WindowEvent::Kind::kOther);
  static_cast<GtkShellWindow*>(self)->deliver(other);
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (window->view_ != nullptr) g_object_set_data(G_OBJECT(window->view_), kWindowOfView, nullptr);
  window->window_ = nullptr;
  window->view_ = nullptr;
  if (window->on_destroyed_) window->on_destroyed_();
}

// Navigation policy.
//
// WebKitGTK asks "decide-policy" (NAVIGATION_ACTION) for the navigations of every frame,
// and its navigation action does not say which frame navigates. Iframes of other hosts
// (embeds, previews) must keep loading inside the page, while only navigations of the
// top-level page may reach the navigation filter, and a refused one must be refused at
// the action: once a load of the top-level page has started, the engine has already
// stopped every loader of the page (its own fetches and uploads included), and refusing
// it later also lets its request reach the other server. (Neither the action's type,
// gesture and redirect flags, which are the same for a frame and the top, nor a web
// process extension, whose first look at a load, "send-request", comes after the engine
// has started it and stopped the page's loaders, can tell in time.) So:
//
//  - the top document tells the window where it is about to go. A script in a world of
//    the window's own, injected into the top frame only, listens to the document's
//    navigate event (the Navigation API), which comes before any navigation of the top
//    document starts, for links, forms and script alike, and also when a same-origin
//    frame navigates the top. The script sends the destination; the message travels on
//    the same connection as the navigation action that follows it, so it is always
//    there first. An action whose address was just announced is the top-level page's
//    and is decided at once; a refused one never starts, and the page keeps running.
//  - a server redirect while the top-level page's load is pending (between its start
//    and its commit; the frames of the old page have been stopped by then) is the
//    top-level page's and is decided at the redirect, before the new request is sent.
//  - every other action is taken for a frame's. Its http and https navigations go
//    ahead; every other scheme (about, data, blob, file, mailto, custom schemes...) is
//    decided at the action itself: for such URLs in a frame the filter's answer is the
//    same as for the top-level page: the ones without a host always go ahead, and the
//    rest are not loadable inside a web page anyway.
//  - what the announcements cannot see (a frame of another origin navigating the top)
//    is still decided when the top-level page's response arrives
//    (webkit_response_policy_decision_is_main_frame_main_resource), or in "load-failed"
//    when it fails before any response, or when its server asks for a password, so
//    that no password dialog opens over the page for an address that is then refused.
//  - new windows never reach the navigation filter: a link with a target of its own
//    arrives as NEW_WINDOW_ACTION, window.open() through "create", and a modified click
//    as a LINK_CLICKED action; all three go to the new-window filter and are refused.
//
// The filter's answer depends only on the URL, so asking it again for an allowed load
// changes nothing; a refused load ends there and is not asked about again (its error is
// a policy interruption or a cancellation).

bool GtkShellWindow::allows_navigation(const char* uri_text, DecisionPoint point) {
  auto url = parse(uri_text);
  if (!url) return true;  // an address that does not parse goes ahead unasked
  // At an action of an unknown frame only the schemes without a network response are
  // decided; at the response, only the web schemes (the others were decided before).
  if (point == DecisionPoint::kAction && is_web_scheme(*url)) return true;
  if (point == DecisionPoint::kTopLevelResponse && !is_web_scheme(*url)) return true;
  if (!options_.navigation_filter) return true;
  return options_.navigation_filter(*url);
}

void GtkShellWindow::refuse_new_window(const char* uri_text) {
  auto url = parse(uri_text);
  if (!url || !options_.new_window_filter) return;  // refused unasked
  (void)options_.new_window_filter(std::move(*url));
}

GtkShellWindow::DecisionPoint GtkShellWindow::decision_point(WebKitNavigationAction* action) {
  if (webkit_navigation_action_is_redirect(action)) {
    return top_load_pending_ ? DecisionPoint::kTopLevelAction : DecisionPoint::kAction;
  }
  // The announcement, if any, came just before this action; older ones belong to
  // navigations that did not happen (the page cancelled them).
  const char* uri = request_uri(action);
  bool announced = false;
  if (uri != nullptr) {
    for (const auto& destination : announced_) {
      if (without_fragment(destination) == without_fragment(uri)) announced = true;
    }
  }
  announced_.clear();
  return announced ? DecisionPoint::kTopLevelAction : DecisionPoint::kAction;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (is_new_window_click(action)) {
        window->announced_.clear();
        window->refuse_new_window(request_uri(action));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      const char* uri = request_uri(action);
      if (!window->allows_navigation(uri, window->decision_point(action))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // The last navigation let go before the top-level page's load starts is that load;
      // a redirect of it replaces its address.
      if (uri != nullptr && !webkit_navigation_action_is_redirect(action)) {
        window->last_allowed_uri_ = uri;
      } else if (uri != nullptr && window->top_load_pending_) {
        window->top_load_uri_ = uri;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      window->refuse_new_window(request_uri(action));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      // Allowed responses get WebKit's own handling (show, or download what it cannot show).
      if (window->allows_navigation(uri, DecisionPoint::kTopLevelResponse)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkShellWindow::on_announced(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  GCharPtr destination(jsc_value_to_string(value));
  if (!destination) return;
  // Navigations the page cancels itself are never followed by an action; a page doing
  // that over and over must not grow the list.
  auto& announced = static_cast<GtkShellWindow*>(self)->announced_;
  if (announced.size() >= kMaxAnnounced) announced.erase(announced.begin());
  announced.emplace_back(destination.get());
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    window->top_load_pending_ = true;
    window->top_load_uri_ = window->last_allowed_uri_;
  }
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) window->top_load_pending_ = false;
}

gboolean GtkShellWindow::on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (!window->top_load_pending_ || webkit_authentication_request_is_for_proxy(request)) return FALSE;
  // Only the pending top-level load's own server is asked about: the old page's requests
  // to its own host keep the engine's dialog. (The view's "uri" still names the old page
  // while a navigation started by a frame is pending.)
  const char* uri = window->top_load_uri_.c_str();
  auto url = parse(uri);
  const char* host = webkit_authentication_request_get_host(request);
  if (!url || host == nullptr || url->host() != std::string_view(host)) return FALSE;
  if (window->allows_navigation(uri, DecisionPoint::kTopLevelResponse)) return FALSE;
  // Refused (and handed over): no dialog, and the load ends here, so that its response
  // is not decided a second time.
  webkit_authentication_request_cancel(request);
  webkit_web_view_stop_loading(view);
  return TRUE;
}

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open() without an address asks for an empty window: about:blank.
  const char* uri = request_uri(action);
  static_cast<GtkShellWindow*>(self)->refuse_new_window(uri != nullptr && *uri != '\0' ? uri : "about:blank");
  return nullptr;
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                        gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->top_load_pending_ = false;
  // Cancelled loads and loads stopped by a policy decision (among them the refused ones)
  // show no error page anyway.
  if (error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  auto url = parse(failing_uri);
  if (!url) return FALSE;
  if (!is_web_scheme(*url)) {
    // An allowed navigation of the top-level page to a scheme the web view cannot show
    // (mailto:, tel:, a program's own scheme) keeps the page instead of replacing it with
    // an error page. Like a browser, the web view hands the contact schemes to the
    // desktop's handler; nothing else leaves it.
    if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) return FALSE;
    if (window->opener_ != nullptr && (url->scheme() == "mailto" || url->scheme() == "tel")) {
      (void)window->opener_->open_url(url->href());
    }
    return TRUE;
  }
  return window->allows_navigation(failing_uri, DecisionPoint::kTopLevelResponse) ? FALSE : TRUE;
}

}  // namespace platform::gtk
