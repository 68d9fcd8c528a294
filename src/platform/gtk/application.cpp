#include "platform/gtk/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/application_base.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/icon_pixbuf.h"
#include "platform/gtk/launch_activation.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/opener.h"
#include "platform/gtk/paths.h"
#include "platform/gtk/profile.h"
#include "platform/instance_channel.h"

namespace platform::gtk {
namespace {

using support::Error;
using support::ErrorCode;
using support::Result;
using support::unexpected;

// How long a later launch's hand-off may take in all: reaching a running instance that is
// starting up, and writing to it.
constexpr std::chrono::milliseconds kReachWait{3000};

class GtkShellApplication;

// The running instance's end of the single-instance channel, watched by the main loop;
// its main-loop sources go with it. The listening socket is watched only while the server
// takes more connections, and one timer closes the connections whose deadline has
// passed. Main thread.
class InstanceWatch {
 public:
  InstanceWatch(std::unique_ptr<InstanceServer> server, SecondInstanceHandler on_second_instance,
                std::weak_ptr<GtkShellApplication> app)
      : server_(std::move(server)), on_second_instance_(std::move(on_second_instance)), app_(std::move(app)) {
    watch_listener();
  }
  ~InstanceWatch() {
    for (const auto& [fd, source] : connections_) g_source_remove(source);
    if (listener_ != 0) g_source_remove(listener_);
    if (deadline_timer_ != 0) g_source_remove(deadline_timer_);
  }
  InstanceWatch(const InstanceWatch&) = delete;
  InstanceWatch& operator=(const InstanceWatch&) = delete;

  const InstanceServer& server() const { return *server_; }

 private:
  static gboolean on_listener(gint, GIOCondition, gpointer self);
  static gboolean on_connection(gint fd, GIOCondition, gpointer self);
  static gboolean on_deadline(gpointer self);

  // Watches the listening socket again once the server takes connections.
  void watch_listener() {
    if (listener_ == 0 && server_->accepting()) {
      listener_ = g_unix_fd_add(server_->listen_fd(), G_IO_IN, on_listener, this);
    }
  }
  // Sets the timer to the earliest deadline of the open connections.
  void arm_deadline_timer() {
    if (deadline_timer_ != 0) g_source_remove(deadline_timer_);
    deadline_timer_ = 0;
    const auto deadline = server_->next_deadline();
    if (!deadline) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    deadline_timer_ = g_timeout_add(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)),
                                    on_deadline, this);
  }

  std::unique_ptr<InstanceServer> server_;
  SecondInstanceHandler on_second_instance_;
  std::weak_ptr<GtkShellApplication> app_;
  guint listener_ = 0;
  guint deadline_timer_ = 0;
  std::map<int, guint> connections_;  // connection -> its main-loop source
};

class GtkShellApplication final : public ApplicationBase, public std::enable_shared_from_this<GtkShellApplication> {
 public:
  GtkShellApplication(AppContext context, std::vector<WebViewHook> view_hooks)
      : ApplicationBase(std::move(context)),
        main_thread_(std::this_thread::get_id()),
        paths_(this->context().identifier),
        view_hooks_(std::move(view_hooks)) {}

  ShellWindow* window(std::string_view label) override {
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->is_destroyed()) return nullptr;
    return it->second.get();
  }

  Result<ShellWindow*> create_window(WindowOptions options) override {
    if (window(options.label) != nullptr) {
      return unexpected(ErrorCode::kInvalidArgument, "a window labelled " + options.label + " exists");
    }
    std::weak_ptr<GtkShellApplication> weak = weak_from_this();
    auto created = GtkShellWindow::create(std::move(options), web_context_.get(), view_hooks_, context(),
                                          opener_.get(), [weak] {
      if (auto app = weak.lock(); app && !app->has_live_window()) app->end_process(0);
    });
    if (!created) return unexpected(created.error());
    std::string label = (*created)->label();
    if (auto old = windows_.find(label); old != windows_.end()) {
      // A destroyed window of the same label: keep the object, borrowed pointers may remain.
      gone_.push_back(std::move(old->second));
      windows_.erase(old);
    }
    ShellWindow* raw = created->get();
    windows_.emplace(std::move(label), std::move(*created));
    return raw;
  }

  const PathResolver& paths() const override { return paths_; }

  void exit(int status) override {
    if (on_main_thread()) end_process(status);
    std::weak_ptr<GtkShellApplication> weak = weak_from_this();
    post_to_main([weak, status] {
      if (auto app = weak.lock()) app->end_process(status);
    });
  }
  void post_to_main(std::function<void()> work) override { gtk::post_to_main(std::move(work)); }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  // Ends the process at once: the GTK and WebKit objects are not torn down (the web
  // processes end when their connection closes), only the channel's socket file is
  // removed and the standard streams flushed. Main thread.
  [[noreturn]] void end_process(int status) {
    if (instance_) instance_->server().remove_socket_file();
    std::fflush(nullptr);
    std::_Exit(status);
  }

  bool has_live_window() const {
    for (const auto& [label, window] : windows_) {
      if (!window->is_destroyed()) return true;
    }
    return false;
  }

  std::thread::id main_thread_;
  XdgPaths paths_;
  std::unique_ptr<InstanceWatch> instance_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::vector<WebViewHook> view_hooks_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<GtkShellWindow>> gone_;
};

gboolean InstanceWatch::on_listener(gint, GIOCondition, gpointer self) {
  auto* watch = static_cast<InstanceWatch*>(self);
  for (int fd : watch->server_->accept_pending(std::chrono::steady_clock::now())) {
    watch->connections_[fd] =
        g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection, watch);
  }
  watch->arm_deadline_timer();
  if (watch->server_->accepting()) return G_SOURCE_CONTINUE;
  watch->listener_ = 0;  // the queued connections wait until one of these has ended
  return G_SOURCE_REMOVE;
}

gboolean InstanceWatch::on_deadline(gpointer self) {
  auto* watch = static_cast<InstanceWatch*>(self);
  watch->deadline_timer_ = 0;
  for (int fd : watch->server_->close_expired(std::chrono::steady_clock::now())) {
    g_source_remove(watch->connections_.at(fd));
    watch->connections_.erase(fd);
  }
  watch->arm_deadline_timer();
  watch->watch_listener();
  return G_SOURCE_REMOVE;
}

gboolean InstanceWatch::on_connection(gint fd, GIOCondition, gpointer self) {
  auto* watch = static_cast<InstanceWatch*>(self);
  auto read = watch->server_->read_from(fd);
  if (!read.finished) return G_SOURCE_CONTINUE;
  watch->connections_.erase(fd);
  watch->arm_deadline_timer();
  watch->watch_listener();
  if (read.handoff && watch->on_second_instance_) {
    if (auto app = watch->app_.lock()) {
      const ScopedLaunchActivation activation(std::move(read.handoff->startup_id));
      watch->on_second_instance_(ApplicationHandle(app), std::move(read.handoff->args),
                                 std::move(read.handoff->cwd));
    }
  }
  return G_SOURCE_REMOVE;
}

// Becomes the running instance, or hands this launch (with its startup-notification id)
// over and ends the process (status 0).
Result<void> start_single_instance(GtkShellApplication& app, const std::vector<std::string>& args,
                                   std::string startup_id, SecondInstanceHandler on_second_instance) {
  GCharPtr cwd(g_get_current_dir());
  auto claim = claim_instance(g_get_user_runtime_dir(), app.context().identifier,
                              Handoff{args, cwd.get(), std::move(startup_id)}, kReachWait);
  if (!claim) return unexpected(claim.error());
  if (!claim->server) app.end_process(0);
  app.instance_ =
      std::make_unique<InstanceWatch>(std::move(claim->server), std::move(on_second_instance), app.weak_from_this());
  return {};
}

// The web context of every view: its site data and cookies kept under the application's
// data and cache folders (keep_profile), and the web process sandbox on.
GObjectPtr<WebKitWebContext> make_web_context(const XdgPaths& paths) {
  auto data = paths.app_data_dir();
  auto cache = paths.app_cache_dir();
  GObjectPtr<WebKitWebContext> context;
  if (data && cache) {
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data->c_str(), "base-cache-directory", cache->c_str(), nullptr));
    context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    // A profile that cannot be set up (a read-only home) leaves cookies in memory for
    // this run rather than keeping the program from starting.
    (void)keep_profile(context.get(), *data, *cache);
  } else {
    context.reset(webkit_web_context_new());
  }
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  return context;
}

void set_default_window_icon(const std::optional<support::IconImage>& icon) {
  if (!icon) return;
  if (GObjectPtr<GdkPixbuf> pixbuf = pixbuf_of_icon(*icon)) gtk_window_set_default_icon(pixbuf.get());
}

// The end of the desktop session (SIGTERM, SIGHUP) ends the program as its exit item does.
gboolean on_end_signal(gpointer app) { static_cast<GtkShellApplication*>(app)->end_process(0); }

}  // namespace

GtkApplicationBuilder::GtkApplicationBuilder(std::vector<std::string> args, Facilities facilities, WebHooks hooks)
    : args_(std::move(args)), facilities_(std::move(facilities)), hooks_(std::move(hooks)) {}

Error GtkApplicationBuilder::build_and_run(AppContext context) {
  // The event loop. No argument goes to GTK: a later launch may carry any text at all.
  if (!args_.empty()) {
    GCharPtr name(g_path_get_basename(args_.front().c_str()));
    g_set_prgname(name.get());
  }
  g_set_application_name(context.product_name.c_str());
  // GTK takes the startup-notification id out of the environment when it opens the
  // display; a later launch hands it to the running instance.
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  std::string launch_startup_id = startup_id != nullptr ? startup_id : "";
  GError* raw_error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    std::string detail = error ? error->message : "Cannot open display: ";
    // GTK names the display only when it was given on the command line.
    if (detail.ends_with(": ")) {
      const char* display = g_getenv("DISPLAY");
      detail += display != nullptr ? display : "DISPLAY is not set";
    }
    return Error(ErrorCode::kUnsupported, std::move(detail));
  }

  auto app = std::make_shared<GtkShellApplication>(std::move(context), std::move(hooks_.on_view));
  const ApplicationHandle handle(app);
  const AppContext& ctx = app->context();
  set_default_window_icon(ctx.default_icon);

  // The application's own facilities.
  if (facilities_.tray) {
    auto tray = facilities_.tray(handle, ctx);
    if (!tray) return tray.error();
    app->tray_ = std::move(*tray);
  }
  if (facilities_.dialogs) {
    auto dialogs = facilities_.dialogs(handle, ctx);
    if (!dialogs) return dialogs.error();
    app->dialogs_ = std::move(*dialogs);
  }

  // The registered facilities, in order.
  for (auto& registration : registrations_) {
    switch (registration.kind) {
      case Registration::Kind::kSingleInstance:
        if (auto started = start_single_instance(*app, args_, launch_startup_id,
                                                     std::move(registration.on_second_instance));
            !started) {
          return started.error();
        }
        break;
      case Registration::Kind::kAutostart:
        if (facilities_.autostart) {
          auto autostart = facilities_.autostart(handle, ctx, registration.launch_args);
          if (!autostart) return autostart.error();
          app->autostart_ = std::move(*autostart);
        }
        break;
      case Registration::Kind::kOpener:
        app->opener_ = std::make_unique<GioOpener>();
        break;
      case Registration::Kind::kUpdater:
        if (facilities_.updater) {
          auto updater = facilities_.updater(handle, ctx);
          if (!updater) return updater.error();
          app->updater_ = std::move(*updater);
        }
        break;
    }
  }

  app->web_context_ = make_web_context(app->paths_);
  for (const auto& hook : hooks_.on_context) {
    if (auto attached = hook(app->web_context_.get(), ctx); !attached) return attached.error();
  }

  if (setup_hook_) {
    std::weak_ptr<GtkShellApplication> weak = app;
    post_to_main([weak, hook = std::move(setup_hook_)] {
      auto running = weak.lock();
      if (!running) return;
      if (auto done = hook(ApplicationHandle(running)); !done) running->end_process(kStartFailureStatus);
    });
  }
  for (int signal : {SIGTERM, SIGHUP}) g_unix_signal_add(signal, on_end_signal, app.get());
  gtk_main();
  app->end_process(0);
}

}  // namespace platform::gtk
