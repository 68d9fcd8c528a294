// Every text the program shows or writes for people, kept verbatim in one place.
#pragma once

#include <string_view>

namespace context::texts {

inline constexpr std::string_view kProductName = "Brelko";
inline constexpr std::string_view kWindowTitle = "Brelko";
inline constexpr std::string_view kTrayTooltip = "Brelko";

inline constexpr std::string_view kMenuOpen = "Megnyitás";
inline constexpr std::string_view kMenuAutostart = "Induljon a géppel";
inline constexpr std::string_view kMenuQuit = "Kilépés";

inline constexpr std::string_view kSaveDialogTitle = "Mentés";
inline constexpr std::string_view kFallbackDownloadName = "letoltes";

inline constexpr std::string_view kStartFailure = "A Brelko nem tudott elindulni";
inline constexpr std::string_view kSetupFailure = "Failed to setup app: ";
// {size} is replaced by the stack size asked for, in whole MiB, KiB or bytes ("8MiB").
inline constexpr std::string_view kThreadFailure = "unable to create thread with {size} stack";
inline constexpr std::string_view kContextFailure = "A Brelko nem tudta létrehozni a beépített környezetet";

inline constexpr std::string_view kMandatoryUpdateTitle = "Brelko frissítés szükséges";
// {version} is replaced by the release version.
inline constexpr std::string_view kMandatoryUpdateText =
    "A Brelko új verziója ({version}) kötelező frissítés.\n\n"
    "Az app most frissül: egy pillanatra bezárul, majd újraindul.";

// The question put to the user when a site asks for a feature. {origin} is replaced by the
// asking site's origin, {features} by the names of what it asks for, joined by ", " and,
// before the last, " és ".
inline constexpr std::string_view kPermissionTitle = "Engedélykérés";
inline constexpr std::string_view kPermissionQuestion =
    "A(z) {origin} webhely engedélyt kér a következőkre: {features}.";
inline constexpr std::string_view kPermissionRemembered =
    "A Brelko megjegyzi a döntését, és ennél a webhelynél legközelebb nem kérdez újra.";
inline constexpr std::string_view kPermissionAllow = "Engedélyezés";
inline constexpr std::string_view kPermissionDeny = "Tiltás";
inline constexpr std::string_view kPermissionAnd = " és ";
inline constexpr std::string_view kFeatureMicrophone = "a mikrofon használata";
inline constexpr std::string_view kFeatureCamera = "a kamera használata";
inline constexpr std::string_view kFeatureDisplayCapture = "a képernyő megosztása";
inline constexpr std::string_view kFeatureNotifications = "értesítések megjelenítése";
inline constexpr std::string_view kFeatureGeolocation = "a tartózkodási hely lekérdezése";
inline constexpr std::string_view kFeatureClipboardRead = "a vágólap tartalmának olvasása";

}  // namespace context::texts
