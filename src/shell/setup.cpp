#include "shell/setup.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "context/build_settings.h"
#include "context/texts.h"
#include "platform/clock.h"
#include "shell/download_handler.h"
#include "shell/filters.h"
#include "shell/main_window.h"
#include "shell/names.h"
#include "shell/tray.h"
#include "update/update_task.h"

namespace shell {

support::Result<support::Url> service_url(const platform::EnvRead& brelko_url, std::string_view builtin_origin) {
  const std::string_view source = brelko_url.readable() ? std::string_view(brelko_url.value) : builtin_origin;
  auto url = support::parse_url(source);
  if (!url) return support::unexpected(url.error());
  // set_query keeps the fragment where it is: after the new query.
  std::string query(url->query().value_or(""));
  if (!query.empty()) query += '&';
  query += support::form_urlencode(kDesktopQueryKey) + '=' + support::form_urlencode(kDesktopQueryValue);
  url->set_query(std::move(query));
  return url;
}

std::string service_host(const support::Url& url) { return std::string(url.host().value_or("")); }

bool take_hidden_start_marker(const platform::ApplicationHandle& app) {
  const auto marker = hidden_start_marker(app);
  if (!marker) return false;
  // Anything that exists at the path counts (links followed); its content is never read.
  std::error_code error;
  const bool hidden = std::filesystem::exists(std::filesystem::status(*marker, error));
  // Always removed when it is not a folder (a file or a link, never what a link points
  // to); a folder of that name stays, and any failure is ignored.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(*marker, error))) {
    std::filesystem::remove(*marker, error);
  }
  return hidden;
}

void start_update_task(const platform::ApplicationHandle& app) {
  update::spawn_update_task(app, update::ShellAccess{main_window, show_main_window, hidden_start_marker},
                            platform::system_clock());
}

support::Result<void> setup_hook(const platform::ApplicationHandle& app) {
  return run_setup(app, platform::read_env, start_update_task);
}

support::Result<void> run_setup(const platform::ApplicationHandle& app, const EnvReader& read_env,
                                const UpdateTaskStarter& start_updates) {
  // The service address, from BRELKO_URL or the built-in origin, with the desktop marker
  // in its query.
  auto url = service_url(read_env(kServiceUrlVariable), context::build_settings::kServiceOrigin);
  if (!url) return support::unexpected(url.error());

  // The host that stays in the window.
  std::string host = service_host(*url);

  // The web-view policy inputs. Each filter keeps its own handle clone; the
  // download handler gets the Downloads folder (none when it cannot be resolved) and the
  // empty last-save memory.
  auto downloads = app.app().paths().downloads_dir();
  std::optional<std::filesystem::path> downloads_folder;
  if (downloads) downloads_folder = std::move(*downloads);
  auto last_save_folder = LastSaveFolder::create();

  // The start-hidden marker, consumed before anything is shown.
  const bool start_hidden = take_hidden_start_marker(app);

  // The window `main`, in one step.
  platform::WindowOptions options;
  options.label = std::string(kMainLabel);
  options.url = url->href();
  options.title = std::string(context::texts::kWindowTitle);
  options.width = 1180.0;
  options.height = 800.0;
  options.min_width = 420.0;
  options.min_height = 560.0;
  options.visible = !start_hidden;
  options.drag_drop_handler = false;
  options.navigation_filter = make_navigation_filter(app, std::move(host));
  options.new_window_filter = make_new_window_filter(app);
  options.download_handler = make_download_handler(app.app().dialogs(), platform::system_clock(),
                                                   std::move(downloads_folder), std::move(last_save_folder));
  auto window = app.app().create_window(std::move(options));
  if (!window) return support::unexpected(window.error());

  // The tray (the start-with-the-computer state, the menu, the icon).
  auto tray = build_tray(app);
  if (!tray) return support::unexpected(tray.error());

  // The update task, started only while BRELKO_URL is not readable: a program
  // pointed at another service never updates itself. The variable is read afresh.
  if (!read_env(kServiceUrlVariable).readable()) start_updates(app);

  // Close-to-tray on the window `main`.
  attach_close_to_tray(**window);

  // The application keeps the window, the tray icon and its menu.
  return {};
}

}  // namespace shell
