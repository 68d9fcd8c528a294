// The updater facility: Updater over an HttpClient, configured from the updater settings.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "platform/updater.h"
#include "support/minisign.h"
#include "support/result.h"
#include "support/semver.h"

namespace platform {

// How the installer runs: the value of "windows"/"installMode". Each mode is passed to
// the installer as its flag: "--passive" (no questions, progress only), "--basic-ui"
// (the installer's own questions), "--quiet" (no questions, no output).
enum class InstallMode { kPassive, kBasicUi, kQuiet };

// The largest bodies the updater accepts: far above any real manifest or installer, low
// enough that a broken or hostile server cannot exhaust the memory. A larger answer is a
// failed check or a failed download.
inline constexpr std::size_t kManifestMaxBytes = std::size_t(1) << 20;
inline constexpr std::size_t kInstallerMaxBytes = std::size_t(512) << 20;

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // URL texts as configured, tried in order
  support::MinisignPublicKey pubkey;
  InstallMode install_mode = InstallMode::kPassive;
};

// Reads the "updater" settings object: "endpoints" an array of strings that each parse
// as a URL, "pubkey" the base64 of a minisign public-key file, and an optional "windows"
// object whose optional "installMode" is "passive", "basicUi" or "quiet" (passive when
// absent). Other keys are ignored. Fails with kInvalidArgument naming the bad key.
[[nodiscard]] support::Result<UpdaterSettings> read_updater_settings(const nlohmann::json& settings);

// Builds the updater from the "updater" settings (read_updater_settings), the running
// version it compares manifests with, the HTTP client all requests go through, and
// `exit_process`, which install() calls with 0 once the installer has started and which
// is expected to end the process. An invalid section fails here, so that building the
// application fails with it. An empty endpoint list is valid; check() then fails.
//
//   auto updater = platform::make_updater(context.plugins["updater"], product.version,
//                                         std::make_shared<gtk::CurlHttpClient>(),
//                                         [&app](int status) { app.exit(status); });
//
// The Updater's members block on the network and run on worker threads:
// - check(): GETs each endpoint in order with Accept "application/json" (at most
//   kManifestMaxBytes of body) and reads the response with read_update_response
//   (update_manifest.h); the first endpoint that answers readably decides, otherwise the
//   last failure is returned.
// - download(): GETs the update's URL with Accept "application/octet-stream" (at most
//   kInstallerMaxBytes of body); a status outside 2xx is kHttpStatus; the whole body
//   must verify against the update's signature and the configured key (kSignature
//   otherwise).
// - install(): verifies again, starts the installer with start_installer
//   (installer_start.h: a new private folder under the temporary folder, started detached
//   with the install mode's flag and "--wait-pid=<our pid>"), and then calls
//   `exit_process(0)`. Should `exit_process` return, install() returns success. Failures
//   (kSignature, kIo) return before anything is started.
[[nodiscard]] support::Result<std::unique_ptr<Updater>> make_updater(
    const nlohmann::json& updater_settings, const support::SemVer& running,
    std::shared_ptr<HttpClient> http, std::function<void(int)> exit_process);

}  // namespace platform
