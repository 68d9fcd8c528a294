#include "shell/context_thread.h"

#include <optional>

namespace shell {

context::CompiledContext run_context_builder(context::AssetBundle bundle) {
  return context::build_app_context(std::move(bundle));
}

support::Result<context::CompiledContext> build_context_on_thread(context::AssetBundle bundle,
                                                                  std::size_t stack_bytes,
                                                                  const ContextBuilder& build) {
  // The result slot: written once by the thread just before it ends, read after the join.
  // The bundle is handed over: this thread does not touch it after the start.
  std::optional<context::CompiledContext> slot;
  auto ran = run_on_thread(stack_bytes, "context-builder", [&slot, &bundle, &build] {
    slot.emplace(build(std::move(bundle)));
  });
  if (!ran) return support::unexpected(ran.error());
  return std::move(*slot);
}

}  // namespace shell
