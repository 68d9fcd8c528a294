#include "platform/gtk/profile.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_fd.h"

namespace platform::gtk {
namespace {

using support::Result;
using support::unexpected;

constexpr int kPrivateFolder = 0700;
constexpr int kPrivateFile = 0600;

Result<void> make_private_folder(const std::filesystem::path& dir) {
  if (g_mkdir_with_parents(dir.c_str(), kPrivateFolder) != 0) {
    return unexpected(errno_error("cannot create " + dir.string(), errno));
  }
  // A folder made by an earlier version, or by the engine, may have the default mode.
  if (g_chmod(dir.c_str(), kPrivateFolder) != 0) {
    return unexpected(errno_error("cannot protect " + dir.string(), errno));
  }
  return {};
}

// Creates the database's file owner-only when it is missing (SQLite takes an empty file as
// a new database and gives its journal the file's mode), and narrows an existing one.
Result<void> make_private_file(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
  if (!fd.valid()) return unexpected(errno_error("cannot create " + file.string(), errno));
  if (::fchmod(fd.get(), kPrivateFile) != 0) return unexpected(errno_error("cannot protect " + file.string(), errno));
  return {};
}

}  // namespace

Result<void> keep_profile(WebKitWebContext* context, const std::filesystem::path& data_dir,
                          const std::filesystem::path& cache_dir) {
  if (auto made = make_private_folder(data_dir); !made) return made;
  if (auto made = make_private_folder(cache_dir); !made) return made;
  const std::filesystem::path cookies = data_dir / kCookieFile;
  if (auto made = make_private_file(cookies); !made) return made;
  WebKitCookieManager* cookie_manager = webkit_web_context_get_cookie_manager(context);
  webkit_cookie_manager_set_persistent_storage(cookie_manager, cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return {};
}

void enable_calls(WebKitWebView* view, CaptureDevices devices) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  if (devices == CaptureDevices::kMock) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

}  // namespace platform::gtk
