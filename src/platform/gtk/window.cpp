#include "platform/gtk/window.h"

#include <cmath>
#include <optional>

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
// top-level page may reach the navigation filter. The one place where WebKit does say
// that a load is the top-level page's is the response decision
// (webkit_response_policy_decision_is_main_frame_main_resource), so:
//
//  - http and https navigations go ahead at the action and are decided when the response
//    of the top-level page arrives; a refused one is cancelled there, before anything of
//    it is shown or stored, and the page stays where it was. The cost: the refused
//    request itself has reached its server once before it is handed over.
//  - a top-level http or https load that fails before any response (unreachable host,
//    TLS failure) is decided in "load-failed": a refused one shows no error page, the
//    filter having handed it over.
//  - every other scheme (about, data, blob, file, mailto, custom schemes...) never has a
//    network response, so it is decided at the action itself. For such URLs in a frame
//    the filter's answer is the same as for the top-level page: the ones without a host
//    always go ahead, and the rest are not loadable inside a web page anyway.
//  - new windows never reach the navigation filter: a link with a target of its own
//    arrives as NEW_WINDOW_ACTION, window.open() through "create", and a modified click
//    as a LINK_CLICKED action; all three go to the new-window filter and are refused.
//
// The filter's answer depends only on the URL, so asking it twice for one load (at the
// response and again when that load fails later) gives the same answer; a refused load
// ends before "load-failed" could ask again (its error is a policy interruption).

bool GtkShellWindow::allows_navigation(const char* uri_text, DecisionPoint point) {
  auto url = parse(uri_text);
  if (!url) return true;  // an address that does not parse goes ahead unasked
  // Web schemes are decided at the top-level response, the others at the action.
  if (is_web_scheme(*url) != (point == DecisionPoint::kTopLevelResponse)) return true;
  if (!options_.navigation_filter) return true;
  return options_.navigation_filter(*url);
}

void GtkShellWindow::refuse_new_window(const char* uri_text) {
  auto url = parse(uri_text);
  if (!url || !options_.new_window_filter) return;  // refused unasked
  (void)options_.new_window_filter(std::move(*url));
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (is_new_window_click(action)) {
        window->refuse_new_window(request_uri(action));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (window->allows_navigation(request_uri(action), DecisionPoint::kAction)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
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

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open() without an address asks for an empty window: about:blank.
  const char* uri = request_uri(action);
  static_cast<GtkShellWindow*>(self)->refuse_new_window(uri != nullptr && *uri != '\0' ? uri : "about:blank");
  return nullptr;
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                        gpointer self) {
  // Cancelled loads and loads stopped by a policy decision (among them the refused ones)
  // show no error page anyway.
  if (error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  auto* window = static_cast<GtkShellWindow*>(self);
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
