// Which navigations of the window's web view belong to its top-level page, and whether each
// may go ahead: the part of the window's navigation policy that needs no web engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "support/url.h"

namespace platform {

// Who is known to be navigating, at the engine's navigation action.
enum class Navigator {
  // A frame navigating itself or another frame, or a navigation of the top-level page that
  // nobody announced (a frame of another origin navigating it by script).
  kUnknown,
  // The top-level page's own navigation: announced by its document, or a redirect of the
  // top-level load in progress.
  kPage,
  // A frame inside the page navigating the top-level page, announced by that frame at the
  // user's click or form submission.
  kFrameToTop,
};

// Where the decision is taken: at the navigation action, before any request; or at the
// response (failure, password question) of a top-level load, after its request.
enum class DecisionPoint { kAction, kTopLevelResponse };

// Whether a navigation to `url` goes ahead:
//  - kPage at the action: as `filter` says.
//  - kFrameToTop at the action: an address without a host is refused unasked (nothing is
//    handed anywhere; the top-level page never becomes a document that a frame made);
//    any other as `filter` says.
//  - kUnknown at the action: http, https and addresses without a host go ahead (frames load
//    normally, whatever their host); other schemes with a host as `filter` says.
//  - at the top-level response: http, https and blob as `filter` says; others go ahead
//    (they were decided at their action).
// An empty `filter` lets everything it is asked about go ahead.
bool allows_navigation(const support::Url& url, Navigator who, DecisionPoint point, const NavigationFilter& filter);

// Whether `url` is an http or https address: the schemes whose documents come with a
// response from a server.
bool is_web_scheme(const support::Url& url);

// Whether two addresses name the same document: equal without their fragments.
bool same_document_address(std::string_view a, std::string_view b);

// Whether a top-level document committed at `committed` got there behind the window's
// back: an about: or data: document (such loads have no response to check) whose address
// is not that of the last top-level navigation the window let go (`last_top_level`).
bool is_unchecked_top_level_commit(std::string_view committed, std::string_view last_top_level);

// What the top document and the page's frames announce just before a navigation starts,
// and the navigator each navigation action is taken for.
//
//   announcements.page_announced(url);              // the top document's navigate event
//   Navigator who = announcements.navigator_of({uri, false, true}, pending_top_uri);
class NavigationAnnouncements {
 public:
  // How many announcements are kept while no navigation action comes.
  static constexpr std::size_t kMaxKept = 16;

  // The top document is about to navigate to `destination`.
  void page_announced(std::string destination);
  // A frame's click or form submission is about to navigate the top-level page to
  // `destination`.
  void frame_announced(std::string destination);

  struct Action {
    std::string_view uri;
    bool is_redirect = false;
    bool is_user_gesture = false;
  };
  // The navigator of `action`. A redirect is the page's when a top-level load is in
  // progress and `pending_top_uri` (the address that load has reached, empty when none is
  // in progress) is the redirect's destination; any other redirect is a frame's. Any other
  // action is the page's when the page announced its address, a frame's navigation of the
  // top when a frame announced it and the user's gesture started it, and unknown
  // otherwise. Every action other than a redirect uses up the announcements: the ones it
  // does not match belong to navigations that never started.
  Navigator navigator_of(const Action& action, std::string_view pending_top_uri);

  // Forgets every announcement (a navigation action that goes elsewhere came first).
  void clear() { kept_.clear(); }

 private:
  struct Announcement {
    std::string destination;
    Navigator who;
  };
  void keep(std::string destination, Navigator who);
  std::vector<Announcement> kept_;
};

}  // namespace platform
