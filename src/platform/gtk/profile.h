// The web view's profile: where the web context keeps cookies and site data, kept private
// to the user, and the view settings that calls need.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace platform::gtk {

// The cookie database, in the application data folder.
inline constexpr std::string_view kCookieFile = "sutik.sqlite";

// Makes `data_dir` and `cache_dir` (the web context's data and cache folders) exist and
// private to the user (0700, folders above created 0700 as well), and has the context keep
// its cookies in the SQLite database kCookieFile in `data_dir` (owner-only, 0600), read at
// start and written as cookies change. The cookie accept policy stays the engine's
// default. Fails with kIo when a folder cannot be made or the database's file cannot be
// created. Call before the first web view exists. Main thread.
support::Result<void> keep_profile(WebKitWebContext* context, const std::filesystem::path& data_dir,
                                   const std::filesystem::path& cache_dir);

// Whether the capture devices a page gets are the real ones or the engine's mock devices
// (a test build's own; the program itself uses the real ones).
enum class CaptureDevices { kReal, kMock };

// Switches the engine's media-stream support (getUserMedia, getDisplayMedia) on for
// `view`, and WebRTC where the engine is built with it. Main thread.
void enable_calls(WebKitWebView* view, CaptureDevices devices);

}  // namespace platform::gtk
