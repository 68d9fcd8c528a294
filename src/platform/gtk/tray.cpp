#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/icon_pixbuf.h"
#include "platform/posix_fd.h"

namespace platform::gtk {
namespace {

using support::ErrorCode;
using support::Result;
using support::unexpected;

namespace fs = std::filesystem;

// What an item's "activate" handler needs; owned by the signal connection.
struct ItemActivation {
  std::string id;
  std::function<void(const std::string&)> on_menu_event;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* activation = static_cast<const ItemActivation*>(data);
  if (activation->on_menu_event) activation->on_menu_event(activation->id);
}

void free_item_activation(gpointer data, GClosure*) { delete static_cast<ItemActivation*>(data); }

// Writes `icon` as `folder`/`name`.png.
Result<void> write_png(const support::IconImage& icon, const fs::path& folder, const std::string& name) {
  if (!support::has_matching_pixels(icon)) {
    return unexpected(ErrorCode::kInvalidArgument, "icon pixels do not match its size");
  }
  GObjectPtr<GdkPixbuf> pixbuf = pixbuf_of_icon(icon);
  if (!pixbuf) return unexpected(ErrorCode::kInternal, "cannot make a pixbuf of the icon");
  const fs::path file = folder / (name + ".png");
  GError* raw_error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw_error, nullptr)) {
    GErrorPtr error(raw_error);
    return unexpected(ErrorCode::kIo, "cannot write " + file.string() + ": " + error->message);
  }
  return {};
}

class AppIndicatorTray final : public platform::Tray {
 public:
  ~AppIndicatorTray() override {
    indicator_.reset();
    if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_.get()));
  }

  Result<void> build(platform::TrayIconSpec spec) override {
    if (indicator_) return unexpected(ErrorCode::kUnsupported, "the tray icon is already built");

    std::string icon_name;
    fs::path icon_folder;
    if (spec.icon) {
      auto folder = make_icon_folder(spec.id);
      if (!folder) return unexpected(folder.error());
      icon_folder = std::move(*folder);
      icon_name = spec.id + "-tray-icon";
      auto written = write_png(*spec.icon, icon_folder, icon_name);
      if (!written) return unexpected(written.error());
    }

    // The menu is ours (sunk) and shared with the indicator, which takes its own reference.
    menu_.reset(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
    for (const auto& item : spec.menu) {
      GtkWidget* widget = nullptr;
      if (item.kind == platform::TrayMenuItem::Kind::kCheck) {
        widget = gtk_check_menu_item_new_with_label(item.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked ? TRUE : FALSE);
      } else {
        widget = gtk_menu_item_new_with_label(item.label.c_str());
      }
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                            new ItemActivation{item.id, spec.on_menu_event}, free_item_activation, GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
    }
    gtk_widget_show_all(GTK_WIDGET(menu_.get()));

    // The indicator asks for the session bus and, separately, watches the tray's watcher
    // name on it; when the watcher shows up before its own bus request has been answered it
    // never registers (and ends up in the fallback icon). With the bus connected here
    // first, its request is answered before the watcher can be seen. Without a session
    // bus the indicator falls back by itself, so a failure here changes nothing.
    GError* bus_error = nullptr;
    session_bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error));
    GErrorPtr ignored(bus_error);
    indicator_.reset(app_indicator_new_with_path(spec.id.c_str(), icon_name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 icon_folder.empty() ? nullptr : icon_folder.c_str()));
    if (!indicator_) return unexpected(ErrorCode::kInternal, "cannot create the tray indicator");
    app_indicator_set_icon_full(indicator_.get(), icon_name.c_str(), spec.tooltip.c_str());
    app_indicator_set_title(indicator_.get(), spec.tooltip.c_str());
    app_indicator_set_menu(indicator_.get(), menu_.get());
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

 private:
  // The folder `id`-tray in the user's runtime folder (or the cache folder when the session
  // has none), created 0700. Its name is fixed so that every start reuses it: the process
  // ends without tearing the tray down, and a fresh folder each time would be left behind.
  // Only one instance of the program shows a tray. An existing entry of that name is used
  // only when it is a real folder of this user that nobody else may enter.
  static Result<fs::path> make_icon_folder(const std::string& id) {
    const fs::path folder = fs::path(g_get_user_runtime_dir()) / (id + "-tray");
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);  // the cache folder may not exist yet
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return unexpected(errno_error("cannot create " + folder.string(), errno));
    }
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
      return unexpected(errno_error("cannot inspect " + folder.string(), errno));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
      return unexpected(ErrorCode::kIo, folder.string() + " is not a private folder of this user");
    }
    return folder;
  }

  GObjectPtr<GDBusConnection> session_bus_;
  GObjectPtr<AppIndicator> indicator_;
  GObjectPtr<GtkMenu> menu_;
};

}  // namespace

std::unique_ptr<platform::Tray> make_tray() { return std::make_unique<AppIndicatorTray>(); }

}  // namespace platform::gtk
