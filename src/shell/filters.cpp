#include "shell/filters.h"

namespace shell {
namespace {

void hand_over(platform::Opener& opener, const support::Url& url) {
  if (!may_open_externally(url)) return;
  (void)opener.open_url(url.href());  // a failure changes nothing: the page stays put
}

}  // namespace

bool may_open_externally(const support::Url& url) { return platform::is_openable_scheme(url.scheme()); }

bool navigation_filter(platform::Opener& opener, std::string_view service_host, const support::Url& url) {
  if (url.scheme() == "blob") {
    // A blob document belongs to the origin that made it, and its address means nothing
    // outside the page that holds it: only the service's own stay, nothing is handed over.
    auto origin = support::parse_url(url.origin());
    return origin && origin->host() == service_host;
  }
  const auto host = url.host();
  if (!host || *host == service_host) return true;
  hand_over(opener, url);
  return false;
}

platform::NewWindowDecision new_window_filter(platform::Opener& opener, const support::Url& url) {
  hand_over(opener, url);
  return platform::NewWindowDecision::kDeny;
}

platform::NavigationFilter make_navigation_filter(platform::ApplicationHandle app, std::string service_host) {
  return [app = std::move(app), host = std::move(service_host)](const support::Url& url) {
    return navigation_filter(app.app().opener(), host, url);
  };
}

platform::NewWindowFilter make_new_window_filter(platform::ApplicationHandle app) {
  return [app = std::move(app)](support::Url url) { return new_window_filter(app.app().opener(), url); };
}

}  // namespace shell
