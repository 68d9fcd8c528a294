// Reading the update endpoint's response: the manifest's members, the version rule and
// the platform entry of this build.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/http.h"
#include "platform/updater.h"
#include "support/result.h"
#include "support/semver.h"

namespace platform {

// Platform keys in lookup order: the first key present under "platforms" supplies the
// entry. "run" names the self-extracting installer that scripts/package builds.
inline constexpr std::array<std::string_view, 2> kLinuxPlatformKeys = {"linux-x86_64-run",
                                                                      "linux-x86_64"};
inline constexpr std::array<std::string_view, 2> kWindowsPlatformKeys = {"windows-x86_64-nsis",
                                                                        "windows-x86_64"};
#if defined(_WIN32)
inline constexpr std::span<const std::string_view> kPlatformKeys = kWindowsPlatformKeys;
#else
inline constexpr std::span<const std::string_view> kPlatformKeys = kLinuxPlatformKeys;
#endif

// The longest release version text (the "version" or "name" member) read, in bytes.
inline constexpr std::size_t kVersionMaxBytes = 256;

// Reads one response of the update endpoint against the `running` version.
// - 204: no update (nothing).
// - another 2xx: the body must be a JSON object with exactly one of "version"/"name" (a
//   string of at most kVersionMaxBytes bytes; leading "v"s dropped; the rest a semantic
//   version), "notes" a string or null, "pub_date" an RFC 3339 date-time, null or absent,
//   "platforms" an object of entries {"url": URL text, "signature": text} or null,
//   top-level "url"/"signature" of the same types when present. Otherwise kBadData.
// - a version not strictly greater than `running`: no update, entry or not.
// - else the entry under the first of `platform_keys` present under "platforms", or the
//   top-level url and signature when "platforms" is absent or null; none is kNotFound.
// - any other status: kHttpStatus.
// The answer carries the version re-printed, the whole document, the entry's URL as
// re-serialized by the URL parser, and its signature text. Pure; any thread.
[[nodiscard]] support::Result<std::optional<AvailableUpdate>> read_update_response(
    const HttpResponse& response, const support::SemVer& running,
    std::span<const std::string_view> platform_keys = kPlatformKeys);

// Whether `text` is an RFC 3339 date-time: full-date "T" full-time with a "Z" or numeric
// offset ("T" and "Z" in either case), calendar-valid day of month (leap years
// included), hours 00-23, minutes 00-59, seconds 00-60, optional fraction of 1+ digits.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace platform
