// ApplicationBase: what every platform's Application shares: the context it was built
// from, and the facilities its builder gives it with their getters.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "platform/application.h"

namespace platform {

// The facility held in `facility`; a facility that this build does not provide is a
// programming error when asked for, and ends the process.
template <class T>
T& require_facility(const std::unique_ptr<T>& facility, const char* name) {
  if (!facility) {
    std::fprintf(stderr, "brelko: the %s facility is not part of this build\n", name);
    std::abort();
  }
  return *facility;
}

class ApplicationBase : public Application {
 public:
  explicit ApplicationBase(AppContext context) : context_(std::move(context)) {}

  const AppContext& context() const { return context_; }

  const std::optional<support::IconImage>& default_icon() const override { return context_.default_icon; }
  Tray& tray() override { return require_facility(tray_, "tray"); }
  Autostart& autostart() override { return require_facility(autostart_, "autostart"); }
  Opener& opener() override { return require_facility(opener_, "opener"); }
  Dialogs& dialogs() override { return require_facility(dialogs_, "dialogs"); }
  support::Result<Updater*> updater() override {
    if (!updater_) return support::unexpected(support::ErrorCode::kUnsupported, "this build has no updater");
    return updater_.get();
  }

  // Set by the platform's builder while it builds the application, on the main thread; a
  // facility left empty is not part of this build.
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<Updater> updater_;

 private:
  AppContext context_;
};

}  // namespace platform
