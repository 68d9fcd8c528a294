// GtkShellWindow: the ShellWindow made of a GtkWindow holding one WebKitWebView, with the
// view's navigation and new-window policies attached (navigation_policy.h).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/opener.h"
#include "platform/window.h"

namespace platform::gtk {

// Runs on each new web view after it has been placed in its window and before its first
// load: the place where other parts of the GTK layer attach to a view (download
// handling, script message handlers on webkit_web_view_get_user_content_manager()).
// `options` are the window's options (label, download handler...), `app` what the
// application was built from. An error fails the window's creation. Event-loop thread.
using WebViewHook = std::function<support::Result<void>(WebKitWebView* view, const WindowOptions& options,
                                                        const AppContext& app)>;

class GtkShellWindow final : public ShellWindow {
 public:
  // Creates the window with its web view on `context`, runs `view_hooks` on the view
  // (the first error destroys the window and is returned), starts loading options.url
  // and shows the window when options.visible (a hidden window still loads). `opener`
  // (nullable, borrowed for the window's life) receives the mailto: and tel: addresses
  // the page navigates to, which the view cannot show.
  // `on_destroyed` runs once the GTK window has been destroyed (a close request that no
  // handler prevented). Fails with kUnsupported when a shell file drop handler is asked
  // for. Event-loop thread.
  static support::Result<std::unique_ptr<GtkShellWindow>> create(WindowOptions options,
                                                                 WebKitWebContext* context,
                                                                 const std::vector<WebViewHook>& view_hooks,
                                                                 const AppContext& app, Opener* opener,
                                                                 std::function<void()> on_destroyed);
  // Destroys the GTK window if it still exists.
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  const std::string& label() const override { return options_.label; }
  const std::string& webview_label() const override { return options_.label; }
  support::Result<void> show() override;
  support::Result<void> hide() override;
  support::Result<void> unminimize() override;
  support::Result<void> set_focus() override;
  support::Result<bool> is_visible() override;
  support::Result<bool> is_minimized() override;
  void on_window_event(std::function<void(WindowEvent&)> handler) override;

  bool is_destroyed() const { return window_ == nullptr; }

  // The live window that holds `view`, or null (a view of no GtkShellWindow, or one whose
  // window has been destroyed). Main thread.
  static GtkShellWindow* of_view(WebKitWebView* view);

 private:
  GtkShellWindow(WindowOptions options, std::function<void()> on_destroyed)
      : options_(std::move(options)), on_destroyed_(std::move(on_destroyed)) {}

  support::Result<void> alive() const;
  void deliver(WindowEvent& event);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_focus_changed(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  WindowOptions options_;
  std::function<void()> on_destroyed_;
  GtkWidget* window_ = nullptr;  // owned through GTK's list of toplevels; null once destroyed
  WebKitWebView* view_ = nullptr;  // owned by window_
  bool minimized_ = false;
  std::unique_ptr<NavigationPolicy> navigation_;  // attached to view_
  std::vector<std::function<void(WindowEvent&)>> handlers_;
};

// Brings the window holding `view` to the user: shows, unminimizes and focuses it, in this
// order, each attempted even when an earlier one failed. Nothing happens for a view
// without a live window. Main thread.
void present_window_of(WebKitWebView* view);

}  // namespace platform::gtk
