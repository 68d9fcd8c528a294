// CompiledContext and build_app_context: everything about the application that is
// compiled into the program, assembled once at start-up.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include "context/asset_bundle.h"
#include "context/embedded_config.h"
#include "context/permissions.h"
#include "context/product_info.h"
#include "support/icon_image.h"

namespace context {

struct CompiledContext {
  EmbeddedConfig config;
  std::shared_ptr<const AssetBundle> assets;
  std::optional<support::IconImage> default_icon;
  std::optional<support::IconImage> app_icon;   // always absent
  std::optional<support::IconImage> tray_icon;  // always absent: the tray takes default_icon
  ProductInfo product;
  PermissionManifests manifests;
  GrantedPermissions granted;
};

// What build_app_context throws when a step that cannot fail with the compiled-in data
// fails anyway (a panic of the context thread; its text has been written to standard
// error). Only the thread's starter catches it.
class ContextPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the record. Runs on the context thread; no input besides `assets` and the
// program's own icon. Throws ContextPanic only if the compiled version text or the
// granted permissions do not build.
CompiledContext build_app_context(AssetBundle assets);

}  // namespace context
