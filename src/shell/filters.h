// The web-view policies of the window `main`: which navigations stay in the window and
// what happens to requests for new windows.
#pragma once

#include <string>
#include <string_view>

#include "platform/application.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "support/url.h"

namespace shell {

// Whether `url` may be handed to the desktop's default handler: only URLs of the schemes
// platform::is_openable_scheme allows (http, https, mailto, tel); anything else opens
// nothing.
bool may_open_externally(const support::Url& url);

// The navigation decision for the top-level page: a URL without a host, or whose host
// equals `service_host` byte for byte, stays in the window (true). Any other URL is
// refused (false) and, when may_open_externally allows it, handed to `opener` (its
// result is dropped). A blob: URL is judged by the host of its origin (the URL it wraps):
// the service's own stays, any other is refused and handed nowhere. Event-loop thread.
bool navigation_filter(platform::Opener& opener, std::string_view service_host, const support::Url& url);

// The new-window decision: always kDeny; the URL goes to `opener` when
// may_open_externally allows it, whatever its host. Event-loop thread.
platform::NewWindowDecision new_window_filter(platform::Opener& opener, const support::Url& url);

// The two filters as the window takes them, reaching the link opener through `app`
// (the application must have an opener registered).
platform::NavigationFilter make_navigation_filter(platform::ApplicationHandle app, std::string service_host);
platform::NewWindowFilter make_new_window_filter(platform::ApplicationHandle app);

}  // namespace shell
