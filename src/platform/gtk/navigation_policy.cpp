#include "platform/gtk/navigation_policy.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "support/url.h"

// WebKitGTK asks "decide-policy" (NAVIGATION_ACTION) for the navigations of every frame,
// and its navigation action does not say which frame navigates. Iframes of other hosts
// (embeds, previews) must keep loading inside the page, while only navigations of the
// top-level page may reach the navigation filter, and a refused one must be refused at
// the action: once a load of the top-level page has started, the engine has already
// stopped every loader of the page (its own fetches and uploads, which then never settle),
// and refusing it later also lets its request reach the other server. (Neither the
// action's type, gesture, headers and redirect flags, which are the same for a frame and
// the top, nor a web process extension, whose first look at a load comes after the engine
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
//  - a frame of another origin navigating the top is not announced by the top document
//    (the navigate event is not fired for such an initiator). A second script of the
//    window's world, in every frame below the top, announces the user's clicks on links
//    and form submissions whose target is the top-level page (_top, _parent of a frame
//    right below the top, a name no frame answers to); an action with that address and
//    the user's gesture is decided at once as a frame's navigation of the top: a web
//    address as the filter says, any other refused and handed nowhere. The same script
//    tells which context menu link would navigate the top, and "Open Link" of such a link
//    is decided the same way before anything loads.
//  - a server redirect while the top-level page's load is pending is the top-level
//    page's when the view's address has just moved to its destination (the engine moves
//    it before it asks about the redirect; a frame's redirect leaves it alone), and is
//    decided at the redirect, before the new request is sent.
//  - every other action is taken for a frame's: its http, https and host-less
//    navigations go ahead (a frame may show its own blob: and about: documents); other
//    schemes with a host are decided by the filter.
//  - what no announcement covers (a frame of another origin navigating the top by script)
//    is still decided when the top-level page's response arrives
//    (webkit_response_policy_decision_is_main_frame_main_resource), also for blob:
//    documents, or in "load-failed" when it fails before any response, or when its server
//    asks for a password, so that no password dialog opens over the page for an address
//    that is then refused. The page's own requests were stopped by then, so the page is
//    loaded again. An about: or data: document that replaced the page this way (such
//    loads have no response) is left at once for the page it replaced, loaded again.
//  - new windows never reach the navigation filter: a link with a target of its own
//    arrives as NEW_WINDOW_ACTION, window.open() through "create", and a modified click
//    as a LINK_CLICKED action; all three go to the new-window filter and are refused.
//
// The filter's answer depends only on the URL, so asking it again for an allowed load
// changes nothing; a refused load ends there and is not asked about again (its error is
// a policy interruption or a cancellation).

namespace platform::gtk {
namespace {

std::optional<support::Url> parse(const char* text) {
  if (text == nullptr) return std::nullopt;
  auto url = support::parse_url(text);
  if (!url) return std::nullopt;
  return std::move(*url);
}

// A link clicked with the middle button, or with Ctrl or Shift held, asks for a new
// window (or tab) in every browser; it is treated as a new-window request, wherever in
// the page the link is.
bool is_new_window_click(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  if (webkit_navigation_action_get_mouse_button(action) == 2) return true;
  return (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

std::optional<std::string> string_message(WebKitJavascriptResult* message) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return std::nullopt;
  GCharPtr text(jsc_value_to_string(value));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

// The view's data key under which its NavigationPolicy is found.
constexpr char kPolicyOfView[] = "brelko-navigation-policy";

// The script world and script message handlers of the announcements. The world is the
// window's own: the page's scripts can neither see nor send into it.
constexpr const char* kNavigationWorld = "brelko-navigation";
constexpr const char* kPageHandler = "topNavigation";
constexpr const char* kFrameHandler = "frameNavigation";
constexpr const char* kContextLinkHandler = "frameContextLink";

// Runs in the top frame only, at the start of each of its documents: before every
// cross-document navigation of the top document that the document itself or a frame of
// its origin starts (link clicks, form submissions, location changes, meta refresh), the
// document's navigate event names the destination; the script passes it on and decides
// nothing. Downloads (links with a download attribute) are not navigations of the page.
constexpr const char* kPageScript =
    "(() => {"
    " if (typeof navigation === 'undefined') return;"
    " const handler = window.webkit.messageHandlers.topNavigation;"  // kPageHandler
    " navigation.addEventListener('navigate', (event) => {"
    "  if (event.destination.sameDocument || event.downloadRequest !== null) return;"
    "  handler.postMessage(String(event.destination.url));"
    " });"
    "})();";

// Runs in every frame below the top, at the start of each of its documents, before the
// frame's own scripts can listen: at the user's click on a link and at a form submission
// whose target is the top-level page, it names the destination (a GET form's with its
// query); at a context menu it names the link under it when that link's target is the
// top-level page, and nothing otherwise. The top frame reports only that its context
// menus hold no such link.
constexpr const char* kFrameScript =
    "(() => {"
    " const handlers = window.webkit.messageHandlers;"
    " const inFrame = window !== window.top;"
    " const answersTo = (w, name) => {"
    "  try { const found = w[name]; return !!found && found.window === found && found !== w; }"
    "  catch (e) { return false; } };"
    " const namedFrameExists = (name) => {"
    "  const pending = [window.top]; let visited = 0;"
    "  while (pending.length > 0 && visited++ < 1000) {"
    "   const w = pending.pop();"
    "   if (answersTo(w, name)) return true;"
    "   let count = 0; try { count = w.length; } catch (e) {}"
    "   for (let i = 0; i < count; i++) { try { pending.push(w[i]); } catch (e) {} }"
    "  }"
    "  return false; };"
    " const reachesTop = (target) => {"
    "  if (!inFrame) return false;"
    "  const keyword = target.toLowerCase();"
    "  if (keyword === '' || keyword === '_self' || keyword === '_blank') return false;"
    "  if (keyword === '_top') return true;"
    "  if (keyword === '_parent') return window.parent === window.top;"
    "  return target !== window.name && !namedFrameExists(target); };"
    " const targetOf = (element, attribute) => {"
    "  if (element.hasAttribute(attribute)) return element.getAttribute(attribute);"
    "  const base = document.querySelector('base[target]');"
    "  return base ? base.getAttribute('target') : ''; };"
    " const linkOf = (event) => {"
    "  for (const node of event.composedPath()) {"
    "   if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute('href'))"
    "    return { href: node.href, target: targetOf(node, 'target'),"
    "             download: node.hasAttribute('download') };"
    "   if (node instanceof SVGAElement && node.href.baseVal !== '')"
    "    return { href: new URL(node.href.baseVal, node.baseURI).href, target: targetOf(node, 'target'),"
    "             download: false };"
    "  }"
    "  return null; };"
    " const announce = (url, target) => {"
    "  if (reachesTop(target)) handlers.frameNavigation.postMessage(String(url)); };"  // kFrameHandler
    " addEventListener('click', (event) => {"
    "  if (!inFrame) return;"
    "  const link = linkOf(event);"
    "  if (link === null) return;"
    "  if (link.download && new URL(link.href).origin === self.origin) return;"
    "  announce(link.href, link.target);"
    " }, true);"
    " addEventListener('submit', (event) => {"
    "  if (!inFrame) return;"
    "  const form = event.target, submitter = event.submitter;"
    "  const own = (name) => submitter !== null && submitter.hasAttribute(name);"
    "  const method = (own('formmethod') ? submitter.formMethod : form.method).toLowerCase();"
    "  if (method === 'dialog') return;"
    "  const action = own('formaction') ? submitter.getAttribute('formaction') : form.getAttribute('action');"
    "  const url = new URL(action === null || action === '' ? document.URL : action, document.baseURI);"
    "  let destination = url.href;"
    "  if (method === 'get' && (url.protocol === 'http:' || url.protocol === 'https:')) {"
    "   const query = new URLSearchParams(new FormData(form, submitter || undefined)).toString();"
    "   url.hash = ''; url.search = ''; destination = url.href + '?' + query;"
    "  }"
    "  announce(destination, own('formtarget') ? submitter.getAttribute('formtarget') : targetOf(form, 'target'));"
    " }, true);"
    " addEventListener('contextmenu', (event) => {"
    "  const link = inFrame ? linkOf(event) : null;"
    "  handlers.frameContextLink.postMessage(link !== null && reachesTop(link.target) ? String(link.href) : '');"
    " }, true);"  // kContextLinkHandler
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
// announced and every top-level navigation falls back to the response check. Says so
// once a run on standard error when the engine lacks it.
bool enable_navigation_api(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      found = true;
    }
  }
  webkit_feature_list_unref(features);
  static bool told = false;
  if (!found && !told) {
    told = true;
    std::fprintf(stderr,
                 "brelko: this WebKitGTK has no Navigation API: navigations of the page to other hosts are "
                 "refused only when their response arrives, after their request was sent\n");
  }
  return found;
}

void add_script(WebKitUserContentManager* content, const char* source, WebKitUserContentInjectedFrames frames,
                const char* world) {
  WebKitUserScript* script =
      world != nullptr
          ? webkit_user_script_new_for_world(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

template <class Handler>
void add_message_handler(WebKitUserContentManager* content, const char* name, Handler handler, gpointer self) {
  const std::string signal = std::string("script-message-received::") + name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(handler), self);
  webkit_user_content_manager_register_script_message_handler_in_world(content, name, kNavigationWorld);
}

// The text of the engine's own item, with its mnemonic.
std::string label_of(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const gchar* label = action != nullptr ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label != nullptr ? label : "";
}

struct OpenLinkClosure {
  GObjectPtr<WebKitWebView> view;
  std::string uri;
};

}  // namespace

NavigationPolicy::NavigationPolicy(WebKitWebView* view, const WindowOptions& filters, Opener* opener)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))),
      filters_(filters),
      opener_(opener) {
  g_object_set_data(G_OBJECT(view), kPolicyOfView, this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);

  announcing_ = enable_navigation_api(view);
  WebKitUserContentManager* content = content_.get();
  add_message_handler(content, kPageHandler, on_page_announced, this);
  add_message_handler(content, kFrameHandler, on_frame_announced, this);
  add_message_handler(content, kContextLinkHandler, on_frame_context_link, this);
  add_script(content, kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kNavigationWorld);
  add_script(content, kFrameScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kNavigationWorld);
  add_script(content, kHideNavigationScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
}

NavigationPolicy::~NavigationPolicy() {
  g_object_set_data(G_OBJECT(view_.get()), kPolicyOfView, nullptr);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void NavigationPolicy::load(const std::string& uri) {
  last_top_level_uri_ = uri;
  webkit_web_view_load_uri(view_.get(), uri.c_str());
}

bool NavigationPolicy::allows(const char* uri_text, Navigator who, DecisionPoint point) const {
  auto url = parse(uri_text);
  if (!url) return true;  // an address that does not parse goes ahead unasked
  return allows_navigation(*url, who, point, filters_.navigation_filter);
}

void NavigationPolicy::refuse_new_window(const char* uri_text) const {
  auto url = parse(uri_text);
  if (!url || !filters_.new_window_filter) return;  // refused unasked
  (void)filters_.new_window_filter(std::move(*url));
}

bool NavigationPolicy::decide_action(WebKitNavigationAction* action) {
  const char* uri = request_uri(action);
  const bool redirect = webkit_navigation_action_is_redirect(action);
  const char* view_uri = webkit_web_view_get_uri(view_.get());
  const std::string_view pending_top = top_load_pending_ && view_uri != nullptr ? view_uri : "";
  const Navigator who = announcements_.navigator_of(
      {uri != nullptr ? uri : "", redirect, webkit_navigation_action_is_user_gesture(action) != FALSE},
      pending_top);
  if (!allows(uri, who, DecisionPoint::kAction)) return false;
  if (uri == nullptr) return true;
  // The last navigation let go before the top-level page's load starts is that load;
  // a redirect of it replaces its address.
  if (!redirect) {
    last_allowed_uri_ = uri;
  } else if (who == Navigator::kPage) {
    top_load_uri_ = uri;
  }
  if (who != Navigator::kUnknown) last_top_level_uri_ = uri;
  return true;
}

void NavigationPolicy::refused_after_request() {
  if (announcing_) reload_when_ended_ = true;
}

void NavigationPolicy::open_link_from_frame(const std::string& uri) {
  if (!allows(uri.c_str(), Navigator::kFrameToTop, DecisionPoint::kAction)) return;
  load(uri);
}

gboolean NavigationPolicy::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
  auto* policy = static_cast<NavigationPolicy*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (is_new_window_click(action)) {
        policy->announcements_.clear();
        policy->refuse_new_window(request_uri(action));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (policy->decide_action(action)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      policy->refuse_new_window(request_uri(action));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      // Allowed responses get WebKit's own handling (show, or download what it cannot show).
      if (policy->allows(uri, Navigator::kUnknown, DecisionPoint::kTopLevelResponse)) return FALSE;
      policy->refused_after_request();
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void NavigationPolicy::on_page_announced(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  if (auto destination = string_message(message)) {
    static_cast<NavigationPolicy*>(self)->announcements_.page_announced(std::move(*destination));
  }
}

void NavigationPolicy::on_frame_announced(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  if (auto destination = string_message(message)) {
    static_cast<NavigationPolicy*>(self)->announcements_.frame_announced(std::move(*destination));
  }
}

void NavigationPolicy::on_frame_context_link(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                             gpointer self) {
  if (auto link = string_message(message)) static_cast<NavigationPolicy*>(self)->frame_context_link_ = *link;
}

void NavigationPolicy::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* policy = static_cast<NavigationPolicy*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    policy->top_load_pending_ = true;
    policy->top_load_uri_ = policy->last_allowed_uri_;
  }
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) policy->top_load_pending_ = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && is_unchecked_top_level_commit(uri, policy->last_top_level_uri_)) {
      // Nothing of the page's is in this document: the page it replaced is loaded again
      // (afresh: its requests were stopped when this load started).
      if (!policy->last_committed_uri_.empty()) policy->load(policy->last_committed_uri_);
    } else if (uri != nullptr) {
      policy->last_committed_uri_ = uri;
    }
  }
  if (event == WEBKIT_LOAD_FINISHED && std::exchange(policy->reload_when_ended_, false)) {
    webkit_web_view_reload(view);
  }
}

gboolean NavigationPolicy::on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                           gpointer self) {
  auto* policy = static_cast<NavigationPolicy*>(self);
  if (!policy->top_load_pending_ || webkit_authentication_request_is_for_proxy(request)) return FALSE;
  // Only the pending top-level load's own server is asked about: the old page's requests
  // to its own host keep the engine's dialog. (The view's "uri" still names the old page
  // while a navigation started by a frame is pending.)
  const char* uri = policy->top_load_uri_.c_str();
  auto url = parse(uri);
  const char* host = webkit_authentication_request_get_host(request);
  if (!url || host == nullptr || url->host() != std::string_view(host)) return FALSE;
  if (policy->allows(uri, Navigator::kUnknown, DecisionPoint::kTopLevelResponse)) return FALSE;
  // Refused (and handed over): no dialog, and the load ends here, so that its response
  // is not decided a second time.
  policy->refused_after_request();
  webkit_authentication_request_cancel(request);
  webkit_web_view_stop_loading(view);
  return TRUE;
}

GtkWidget* NavigationPolicy::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open() without an address asks for an empty window: about:blank.
  const char* uri = request_uri(action);
  static_cast<NavigationPolicy*>(self)->refuse_new_window(uri != nullptr && *uri != '\0' ? uri : "about:blank");
  return nullptr;
}

gboolean NavigationPolicy::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                          gpointer self) {
  auto* policy = static_cast<NavigationPolicy*>(self);
  policy->top_load_pending_ = false;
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
    if (policy->opener_ != nullptr && (url->scheme() == "mailto" || url->scheme() == "tel")) {
      (void)policy->opener_->open_url(url->href());
    }
    return TRUE;
  }
  if (policy->allows(failing_uri, Navigator::kUnknown, DecisionPoint::kTopLevelResponse)) return FALSE;
  policy->refused_after_request();
  return TRUE;
}

gboolean NavigationPolicy::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                           WebKitHitTestResult* hit, gpointer self) {
  auto* policy = static_cast<NavigationPolicy*>(self);
  const std::string link = std::exchange(policy->frame_context_link_, std::string());
  const char* hit_link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit)
                                                                      : nullptr;
  if (link.empty() || hit_link == nullptr || link != hit_link) return FALSE;
  // The engine's "Open Link" would load this link as the top-level page with nobody
  // announcing it; the window's own item decides it first.
  GList* items = webkit_context_menu_get_items(menu);
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK) continue;
    const gint position = g_list_position(items, node);
    const std::string label = label_of(item);
    GObjectPtr<GSimpleAction> action(g_simple_action_new("brelko-open-link", nullptr));
    auto* closure = new OpenLinkClosure{GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view))), link};
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* open = static_cast<OpenLinkClosure*>(data);
          auto* target = static_cast<NavigationPolicy*>(g_object_get_data(G_OBJECT(open->view.get()), kPolicyOfView));
          if (target != nullptr) target->open_link_from_frame(open->uri);
        }),
        closure, +[](gpointer data, GClosure*) { delete static_cast<OpenLinkClosure*>(data); }, GConnectFlags{});
    webkit_context_menu_remove(menu, item);
    if (!label.empty()) {
      webkit_context_menu_insert(
          menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label.c_str(), nullptr), position);
    }
    break;
  }
  return FALSE;
}

}  // namespace platform::gtk
