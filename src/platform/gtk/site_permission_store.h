// SitePermissionStore: the user's remembered answers to sites' permission requests, per
// origin and feature, kept in one file of the profile. Needs no GUI library.
//
//   auto store = SitePermissionStore::load(data_dir / "webhely-engedelyek.json");
//   if (auto known = store.decision("https://app.example", SiteFeature::kCamera)) ...
//   (void)store.remember("https://app.example", SiteFeature::kCamera, SiteDecision::kAllow);
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace platform::gtk {

// The features whose use a site has to ask the user for.
enum class SiteFeature { kMicrophone, kCamera, kDisplayCapture, kNotifications, kGeolocation, kClipboardRead };

enum class SiteDecision { kAllow, kDeny };

// The feature's name in the file, which is also its name in the Permissions API
// ("microphone", "camera", "display-capture", "notifications", "geolocation",
// "clipboard-read").
std::string_view feature_name(SiteFeature feature);
// The feature of a Permissions API name, or nothing for the names of other features.
std::optional<SiteFeature> feature_of_name(std::string_view name);

// Whether an allow of `feature` is kept: for every feature but display capture (screen
// sharing), which a site has to ask for every time. A deny is always kept.
bool keeps_allow(SiteFeature feature);

// Keeps the user's decisions per origin and feature. An allow that keeps_allow() refuses
// is neither remembered nor taken from the file.
class SitePermissionStore {
 public:
  // Reads the decisions kept at `path`. A missing file, one that cannot be read, one that
  // is not a regular file (a symbolic link is not followed) or whose content is damaged
  // counts as holding no decision; the next remember() replaces it. An empty `path` keeps
  // the decisions in memory only. Never fails.
  static SitePermissionStore load(std::filesystem::path path);

  // The remembered decision for `origin` (a serialized origin, "https://host:port") and
  // `feature`, if any.
  std::optional<SiteDecision> decision(std::string_view origin, SiteFeature feature) const;

  // The origins with the decision `decision` for `feature`, in byte order.
  std::vector<std::string> origins_with(SiteFeature feature, SiteDecision decision) const;

  // Remembers the decision in memory (an allow of display capture instead forgets what was
  // kept for `origin` and that feature), then writes every decision to a new owner-only
  // (0600) file beside the old one and renames it over the old one, so that a reader
  // finds either the old content or the new, never a part. The parent folder must exist.
  // On a write failure the decision stays remembered for this run and the error is
  // returned (kIo).
  support::Result<void> remember(std::string origin, SiteFeature feature, SiteDecision decision);

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SitePermissionStore(std::filesystem::path path) : path_(std::move(path)) {}

  support::Result<void> save() const;

  std::filesystem::path path_;
  std::map<std::pair<std::string, SiteFeature>, SiteDecision> decisions_;
};

}  // namespace platform::gtk
