// RecordingBuilder: the part of an ApplicationBuilder that every platform shares, the
// recording of the registrations in their order.
#pragma once

#include <string>
#include <vector>

#include "platform/application.h"

namespace platform {

// Keeps the facilities in the order they were registered, and the setup hook, for the
// platform's build_and_run to create and run. Main thread.
class RecordingBuilder : public ApplicationBuilder {
 public:
  void register_single_instance(SecondInstanceHandler on_second_instance) override {
    registrations_.push_back({Registration::Kind::kSingleInstance, std::move(on_second_instance), {}});
  }
  void register_autostart(std::vector<std::string> launch_args) override {
    registrations_.push_back({Registration::Kind::kAutostart, {}, std::move(launch_args)});
  }
  void register_opener() override { registrations_.push_back({Registration::Kind::kOpener, {}, {}}); }
  void register_updater() override { registrations_.push_back({Registration::Kind::kUpdater, {}, {}}); }
  void set_setup_hook(SetupHook hook) override { setup_hook_ = std::move(hook); }

 protected:
  struct Registration {
    enum class Kind { kSingleInstance, kAutostart, kOpener, kUpdater };
    Kind kind;
    SecondInstanceHandler on_second_instance;  // kSingleInstance
    std::vector<std::string> launch_args;      // kAutostart
  };

  std::vector<Registration> registrations_;
  SetupHook setup_hook_;
};

}  // namespace platform
