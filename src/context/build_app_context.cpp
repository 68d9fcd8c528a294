#include "context/compiled_context.h"

#include <cstdio>
#include <string>

#include "context/default_icon.h"
#include "context/texts.h"

namespace context {
namespace {

constexpr std::string_view kAuthors = "Brelko";
constexpr std::string_view kDescription = "Brelko \xE2\x80\x93 chat, calls and shared rooms";
constexpr std::string_view kPackageName = "brelko";

// The value of a step that cannot fail with the compiled-in data. A failure is a panic:
// its text goes to standard error and the context thread ends abnormally, which its
// starter reports; the process itself is not ended here.
template <class T>
T unwrap(support::Result<T> result) {
  if (!result) {
    std::fprintf(stderr, "called `Result::unwrap()` on an `Err` value: %s\n",
                 result.error().detail.c_str());
    throw ContextPanic(result.error().detail);
  }
  return std::move(*result);
}

support::SemVer parse_running_version() {
  std::string text(kVersionText);
  return unwrap(support::parse_semver(text));
}

}  // namespace

CompiledContext build_app_context(AssetBundle assets) {
  CompiledContext context;
  context.config = make_embedded_config();
  context.assets = std::make_shared<const AssetBundle>(std::move(assets));
  context.default_icon = default_icon();
  context.product = ProductInfo{std::string(texts::kProductName), parse_running_version(), kAuthors,
                                kDescription, kPackageName};
  context.manifests = build_permission_manifests();
  context.granted = unwrap(build_granted_permissions());
  return context;
}

}  // namespace context
