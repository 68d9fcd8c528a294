#include "context/embedded_config.h"

#include <array>
#include <cstddef>

#include "context/build_settings.h"
#include "context/texts.h"

namespace context {
namespace {

// The build's identity, kept in the binary for scripts/release, which reads it from the
// file before it signs a release: the version this program compares releases with, the
// update key it trusts, and whether it is a test-only build trusting a test CA. One line
// "brelko-build-record version=V pubkey=K test-ca=yes|no" between line feeds.
constexpr std::string_view kBuildRecordParts[] = {
    "\nbrelko-build-record version=", kVersionText, " pubkey=", build_settings::kUpdatePubkey,
    " test-ca=", build_settings::kTestCaFile.empty() ? "no" : "yes", "\n"};

constexpr std::size_t build_record_size() {
  std::size_t size = 1;  // the terminating NUL
  for (std::string_view part : kBuildRecordParts) size += part.size();
  return size;
}

constexpr std::array<char, build_record_size()> make_build_record() {
  std::array<char, build_record_size()> record{};
  std::size_t at = 0;
  for (std::string_view part : kBuildRecordParts) {
    for (char c : part) record[at++] = c;
  }
  return record;
}

[[gnu::used]] constexpr std::array<char, build_record_size()> kBuildRecord = make_build_record();

}  // namespace

nlohmann::json make_updater_settings(std::string_view service_origin, std::string_view pubkey) {
  // nlohmann::json objects keep their keys in a std::map, so they stay sorted.
  nlohmann::json settings = nlohmann::json::object();
  settings["endpoints"] = nlohmann::json::array({std::string(service_origin) + "/latest.json"});
  settings["pubkey"] = std::string(pubkey);
  nlohmann::json windows = nlohmann::json::object();
  windows["installMode"] = "passive";
  settings["windows"] = std::move(windows);
  return settings;
}

EmbeddedConfig make_embedded_config() {
  EmbeddedConfig config;
  config.product_name = std::string(texts::kProductName);
  config.version = std::string(kVersionText);
  config.identifier = std::string(kIdentifier);
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.ico"};
  config.plugins.emplace(
      "updater", make_updater_settings(build_settings::kServiceOrigin, build_settings::kUpdatePubkey));
  return config;
}

}  // namespace context
