#include "platform/navigation_decision.h"

namespace platform {
namespace {

bool ask(const NavigationFilter& filter, const support::Url& url) { return !filter || filter(url); }

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

bool is_web_scheme(const support::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

bool allows_navigation(const support::Url& url, Navigator who, DecisionPoint point, const NavigationFilter& filter) {
  if (point == DecisionPoint::kTopLevelResponse) {
    return (is_web_scheme(url) || url.scheme() == "blob") ? ask(filter, url) : true;
  }
  switch (who) {
    case Navigator::kPage:
      return ask(filter, url);
    case Navigator::kFrameToTop:
      return url.host().has_value() && ask(filter, url);
    case Navigator::kUnknown:
      return is_web_scheme(url) || !url.host() || ask(filter, url);
  }
  return false;
}

bool same_document_address(std::string_view a, std::string_view b) {
  return without_fragment(a) == without_fragment(b);
}

bool is_unchecked_top_level_commit(std::string_view committed, std::string_view last_top_level) {
  auto url = support::parse_url(committed);
  if (!url || (url->scheme() != "about" && url->scheme() != "data")) return false;
  return !same_document_address(committed, last_top_level);
}

void NavigationAnnouncements::keep(std::string destination, Navigator who) {
  // Navigations the page cancels itself are never followed by an action; a page doing
  // that over and over must not grow the list.
  if (kept_.size() >= kMaxKept) kept_.erase(kept_.begin());
  kept_.push_back({std::move(destination), who});
}

void NavigationAnnouncements::page_announced(std::string destination) { keep(std::move(destination), Navigator::kPage); }

void NavigationAnnouncements::frame_announced(std::string destination) {
  keep(std::move(destination), Navigator::kFrameToTop);
}

Navigator NavigationAnnouncements::navigator_of(const Action& action, std::string_view pending_top_uri) {
  if (action.is_redirect) {
    return !pending_top_uri.empty() && same_document_address(action.uri, pending_top_uri) ? Navigator::kPage
                                                                                          : Navigator::kUnknown;
  }
  Navigator who = Navigator::kUnknown;
  for (const auto& announcement : kept_) {
    if (!same_document_address(announcement.destination, action.uri)) continue;
    if (announcement.who == Navigator::kPage) {
      who = Navigator::kPage;
      break;
    }
    // Without the user's gesture a frame's navigation of the top is not the one announced
    // at a click (the frame may have cancelled that one and navigated itself instead).
    if (action.is_user_gesture) who = Navigator::kFrameToTop;
  }
  kept_.clear();
  return who;
}

}  // namespace platform
