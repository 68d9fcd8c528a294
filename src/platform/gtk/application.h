// The GTK/WebKitGTK application: the builder that main.cpp configures with the facilities
// of the GTK layer, and the hooks through which other parts of that layer reach the web
// context and the web views.
//
//   platform::gtk::Facilities facilities;
//   facilities.dialogs = [](const ApplicationHandle&, const AppContext&) -> Result<std::unique_ptr<Dialogs>> {...};
//   platform::gtk::WebHooks hooks;
//   hooks.on_context.push_back([](WebKitWebContext* context, const AppContext& app) -> Result<void> {...});
//   platform::gtk::GtkApplicationBuilder builder(std::move(args), std::move(facilities), std::move(hooks));
//   return shell::app_main(builder, std::cerr);
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/gtk/window.h"
#include "platform/recording_builder.h"

namespace platform::gtk {

// Factories of the facilities that the GTK layer provides beside the built-in ones (the
// path resolver, the single-instance channel and the link opener are built in). Each runs
// once while the application is built, on the main thread after GTK is initialized,
// with a handle to the application being built (not usable for windows yet). An error
// makes building fail. A facility without a factory is absent from this build: its
// Application getter must not be called (updater() answers an error instead).
struct Facilities {
  template <class T>
  using Factory = std::function<support::Result<std::unique_ptr<T>>(const ApplicationHandle& app,
                                                                    const AppContext& context)>;
  // The application's own facilities, built first.
  Factory<Tray> tray;
  Factory<Dialogs> dialogs;
  // Registered facilities, built in the order the builder registered them. The
  // autostart entry starts the running executable with `launch_args`.
  std::function<support::Result<std::unique_ptr<Autostart>>(const ApplicationHandle& app,
                                                            const AppContext& context,
                                                            const std::vector<std::string>& launch_args)>
      autostart;
  Factory<Updater> updater;  // reads context.plugins["updater"] and context.version
};

// Hooks into the one WebKitWebContext of the application and into each web view.
struct WebHooks {
  // Run once on the web context right after it is created (after the facilities, before
  // the setup hook and before any web view exists): register URI schemes, security
  // policies... An error makes building fail. Main thread.
  std::vector<std::function<support::Result<void>(WebKitWebContext* context, const AppContext& app)>> on_context;
  // Run on each web view before its first load (see WebViewHook).
  std::vector<WebViewHook> on_view;
};

class GtkApplicationBuilder final : public RecordingBuilder {
 public:
  // `args` are the process's command-line arguments (argv), handed to the running
  // instance by a later launch; GTK itself parses none of them.
  GtkApplicationBuilder(std::vector<std::string> args, Facilities facilities, WebHooks hooks);

  // Initializes GTK (fails when there is no display), builds the facilities, the web
  // context (its profile, cookies included, kept in the application's data and cache
  // folders, private to the user) and the registered facilities in order, then runs the
  // GTK main loop. In a
  // later launch the single-instance facility ends the process with status 0 here.
  // When the last window has been destroyed the process ends with status 0, and so it
  // does on SIGTERM or SIGHUP (the end of the desktop session), as exit(0) ends it.
  support::Error build_and_run(AppContext context) override;

 private:
  std::vector<std::string> args_;
  Facilities facilities_;
  WebHooks hooks_;
};

}  // namespace platform::gtk
