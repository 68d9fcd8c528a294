// What the updater facility's tests share: a signed release published on a fake HTTP
// client, and an updater made for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/embedded_config.h"
#include "fakes/fake_http.h"
#include "fakes/test_signer.h"
#include "platform/update_manifest.h"
#include "platform/updater_facility.h"

namespace updater_test {

inline constexpr const char* kEndpoint = "https://app.example.org/latest.json";
inline constexpr const char* kInstallerUrl = "https://dl.example.org/Brelko-setup";

inline nlohmann::json settings_for(const fakes::TestSigner& signer) {
  return context::make_updater_settings("https://app.example.org", signer.public_key_base64());
}

// An updater for version 0.3.3 over a fake HTTP client, recording the exit statuses it
// asks for; publish() puts a mandatory release with this platform's entry on the endpoint.
class UpdaterFacility : public ::testing::Test {
 protected:
  void SetUp() override { updater_ = make(settings_for(signer_)); }

  std::unique_ptr<platform::Updater> make(const nlohmann::json& settings) {
    auto made = platform::make_updater(settings, *support::parse_semver("0.3.3"), http_,
                                       [this](int status) { exits_.push_back(status); });
    EXPECT_TRUE(made.has_value()) << made.error().detail;
    return made ? std::move(*made) : nullptr;
  }

  void publish(const std::string& version) {
    http_->respond(kEndpoint, 200,
                   R"({"version": ")" + version + R"(", "mandatory": true, "platforms": {")" +
                       std::string(platform::kPlatformKeys[0]) + R"(": {"url": ")" + kInstallerUrl +
                       R"(", "signature": ")" + signer_.sign_base64(installer_) + R"("}}})");
    http_->respond(kInstallerUrl, 200, installer_);
  }

  platform::AvailableUpdate checked(platform::Updater& updater) {
    auto update = updater.check();
    EXPECT_TRUE(update.has_value() && update->has_value());
    return update.has_value() && update->has_value() ? **update : platform::AvailableUpdate{};
  }
  platform::AvailableUpdate checked() { return checked(*updater_); }

  fakes::TestSigner signer_;
  std::shared_ptr<fakes::FakeHttp> http_ = std::make_shared<fakes::FakeHttp>();
  std::vector<int> exits_;
  std::unique_ptr<platform::Updater> updater_;
  std::vector<std::uint8_t> installer_ = fakes::bytes_of("not run by these tests");
};

}  // namespace updater_test
