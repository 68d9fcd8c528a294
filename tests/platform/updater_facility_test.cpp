// The updater facility: reading the release, downloading and verifying the installer,
// and its settings. Starting installers is tested per platform.
#include "platform/updater_facility.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/updater_test_support.h"

namespace {

using support::ErrorCode;
using updater_test::kEndpoint;
using updater_test::kInstallerUrl;
using updater_test::settings_for;
using updater_test::UpdaterFacility;

// check makes a single request: to the endpoint, accepting JSON, with the body capped at the
// manifest limit. raw_manifest keeps fields beyond the parsed ones, such as mandatory.
TEST_F(UpdaterFacility, CheckAsksForJsonAndReadsTheManifest) {
  publish("0.3.4");
  platform::AvailableUpdate update = checked();
  EXPECT_EQ(update.version, "0.3.4");
  EXPECT_EQ(update.download_url, kInstallerUrl);
  EXPECT_EQ(update.raw_manifest["mandatory"], true);
  auto requests = http_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, kEndpoint);
  EXPECT_EQ(requests[0].accept, "application/json");
  EXPECT_EQ(requests[0].max_body, platform::kManifestMaxBytes);

  // A 204 means no update. The result succeeds but holds an empty optional, which is distinct from
  // an error.
  http_->respond(kEndpoint, 204, "");
  auto none = updater_->check();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

// Nothing is registered for the endpoint yet, so the first request fails at transport level. Each
// failure kind has its own code: transport failure gives kNetwork, a non-success status gives
// kHttpStatus, and a body that is not JSON gives kBadData.
TEST_F(UpdaterFacility, CheckFailuresComeBackAsErrors) {
  auto unreachable = updater_->check();
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error().code, ErrorCode::kNetwork);
  http_->respond(kEndpoint, 500, "oops");
  EXPECT_EQ(updater_->check().error().code, ErrorCode::kHttpStatus);
  http_->respond(kEndpoint, 200, "<html>");
  EXPECT_EQ(updater_->check().error().code, ErrorCode::kBadData);
}

TEST(UpdaterEndpoints, LaterEndpointsAnswerWhenEarlierOnesFailAndNoneIsAnError) {
  fakes::TestSigner signer;
  auto settings = settings_for(signer);
  settings["endpoints"] = {"https://a.example/latest.json", "https://b.example/latest.json"};
  auto http = std::make_shared<fakes::FakeHttp>();
  // Only the second endpoint answers. The first has nothing registered and fails, so two requests
  // show both were tried in order, and the 204 from the second becomes the result.
  http->respond("https://b.example/latest.json", 204, "");
  auto updater = platform::make_updater(settings, *support::parse_semver("0.3.3"), http, [](int) {});
  ASSERT_TRUE(updater.has_value());
  auto result = (*updater)->check();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(http->requests().size(), 2u);

  // An empty endpoint list still builds an updater, but check then fails with kNotFound instead of
  // succeeding with no update.
  settings["endpoints"] = nlohmann::json::array();
  auto empty = platform::make_updater(settings, *support::parse_semver("0.3.3"), http, [](int) {});
  ASSERT_TRUE(empty.has_value());
  auto no_endpoint = (*empty)->check();
  ASSERT_FALSE(no_endpoint.has_value());
  EXPECT_EQ(no_endpoint.error().code, ErrorCode::kNotFound);
}

TEST_F(UpdaterFacility, DownloadAsksForOctetStreamAndReturnsTheVerifiedBody) {
  publish("0.3.4");
  auto update = checked();
  auto body = updater_->download(update);
  ASSERT_TRUE(body.has_value()) << body.error().detail;
  EXPECT_EQ(*body, installer_);
  auto requests = http_->requests();
  // The download is the second request, after the one check made.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].url, kInstallerUrl);
  EXPECT_EQ(requests[1].accept, "application/octet-stream");
  EXPECT_EQ(requests[1].max_body, platform::kInstallerMaxBytes);
}

TEST_F(UpdaterFacility, OversizedAnswersFail) {
  // 1u << 20 is 1,048,576 bytes and 512u << 20 is 536,870,912 bytes.
  EXPECT_EQ(platform::kManifestMaxBytes, 1u << 20);
  EXPECT_EQ(platform::kInstallerMaxBytes, 512u << 20);
  // A readable manifest padded to 2 MiB: the client stops at 1 MiB, the check fails.
  const std::string padded = R"({"version": "0.3.4", "notes": ")" + std::string(2u << 20, 'x') + R"("})";
  http_->respond(kEndpoint, 200, padded);
  auto check = updater_->check();
  ASSERT_FALSE(check.has_value());
  // The body cut off at the limit is no longer valid JSON, so the oversize shows as kBadData
  // rather than as a code of its own.
  EXPECT_EQ(check.error().code, ErrorCode::kBadData);
}

TEST_F(UpdaterFacility, DownloadFailsOnStatusTransportOrSignature) {
  publish("0.3.4");
  auto update = checked();
  fakes::TestSigner stranger;
  struct Row {
    const char* name;
    std::function<void()> arrange;
    ErrorCode code;
  };
  auto tampered = installer_;
  // Flips the lowest bit of the last byte: the fixture's installer text ends in s, 0x73, which
  // becomes r, 0x72.
  tampered.back() ^= 1;
  // Rows run in order against the same update and client, and their changes persist. The first six
  // leave the signature alone. The seventh restores the signed body while setting another key's
  // signature. The last relies on that body still being served and changes only the signature.
  const std::vector<Row> rows = {
      {"404", [&] { http_->respond(kInstallerUrl, 404, installer_); }, ErrorCode::kHttpStatus},
      {"302 not followed by the client", [&] { http_->respond(kInstallerUrl, 302, installer_); }, ErrorCode::kHttpStatus},
      {"500", [&] { http_->respond(kInstallerUrl, 500, installer_); }, ErrorCode::kHttpStatus},
      {"network", [&] { http_->fail(kInstallerUrl); }, ErrorCode::kNetwork},
      {"one changed byte", [&] { http_->respond(kInstallerUrl, 200, tampered); }, ErrorCode::kSignature},
      {"empty body", [&] { http_->respond(kInstallerUrl, 200, ""); }, ErrorCode::kSignature},
      {"signed by another key", [&] {
         http_->respond(kInstallerUrl, 200, installer_);
         update.signature = stranger.sign_base64(installer_);
       }, ErrorCode::kSignature},
      {"signature not base64", [&] { update.signature = "not base64!"; }, ErrorCode::kSignature},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    auto body = updater_->download(update);
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().code, row.code);
  }
  // Downloading never asks for an exit, even when it fails.
  EXPECT_TRUE(exits_.empty());
}

TEST(UpdaterSettings, TheProgramsOwnSectionIsValid) {
  auto config = context::make_embedded_config();
  // Reads the updater section compiled into the program, so any change to the embedded
  // configuration that breaks this section fails here.
  auto settings = platform::read_updater_settings(config.plugins.at("updater"));
  ASSERT_TRUE(settings.has_value()) << settings.error().detail;
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_TRUE(settings->endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(settings->install_mode, platform::InstallMode::kPassive);
}

// Each row changes one part of an otherwise valid section, and every change makes make_updater
// fail with kInvalidArgument instead of building an updater.
TEST(UpdaterSettings, InvalidSectionsFailToBuild) {
  fakes::TestSigner signer;
  const nlohmann::json good = settings_for(signer);
  struct Row {
    const char* name;
    std::function<void(nlohmann::json&)> change;
  };
  const std::vector<Row> rows = {
      {"not an object", [](auto& s) { s = nlohmann::json::array(); }},
      {"no endpoints", [](auto& s) { s.erase("endpoints"); }},
      {"endpoints a string", [](auto& s) { s["endpoints"] = "https://a.example/latest.json"; }},
      {"endpoint a number", [](auto& s) { s["endpoints"] = {5}; }},
      {"endpoint not a URL", [](auto& s) { s["endpoints"] = {"latest.json"}; }},
      {"no pubkey", [](auto& s) { s.erase("pubkey"); }},
      {"pubkey a number", [](auto& s) { s["pubkey"] = 1; }},
      {"pubkey not base64", [](auto& s) { s["pubkey"] = "not base64!"; }},
      {"pubkey with a signature's algorithm", [](auto& s) {
         // Well-formed base64 whose decoded contents are still refused as a public key.
         s["pubkey"] = fakes::base64(
             "untrusted comment: x\nRUQEGEhc+WKKEXsUnUEfQzt1Nx49RWt50zYlVo7f6b2FyxC1vMqwrmpj\n");
       }},
      {"windows not an object", [](auto& s) { s["windows"] = "passive"; }},
      {"unknown install mode", [](auto& s) { s["windows"]["installMode"] = "silent"; }},
      {"install mode not a string", [](auto& s) { s["windows"]["installMode"] = true; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    nlohmann::json settings = good;
    row.change(settings);
    auto updater = platform::make_updater(settings, *support::parse_semver("0.3.3"),
                                          std::make_shared<fakes::FakeHttp>(), [](int) {});
    ASSERT_FALSE(updater.has_value());
    EXPECT_EQ(updater.error().code, ErrorCode::kInvalidArgument);
  }
  // Each of the three accepted install mode strings reads successfully, without an updater being
  // built.
  for (const char* mode : {"passive", "basicUi", "quiet"}) {
    SCOPED_TRACE(mode);
    nlohmann::json settings = good;
    settings["windows"]["installMode"] = mode;
    EXPECT_TRUE(platform::read_updater_settings(settings).has_value());
  }
}

}  // namespace
