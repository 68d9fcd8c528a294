// The context thread: builds the CompiledContext on a short-lived thread of its own with
// a fixed stack, and the generic thread start it rests on.
#pragma once

#include <cstddef>
#include <functional>

#include "context/compiled_context.h"
#include "support/result.h"

namespace shell {

// The context thread's stack: 8 MiB, set explicitly so that no environment setting
// (ulimit -s) changes it.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `body` on a new thread named `name` (at most 15 characters) with a stack of
// `stack_bytes`, and waits for it to end. Fails with kUnsupported, the system's error
// text as detail, when the thread cannot be started (`body` is then dropped unrun), and
// with kInternal when `body` ended by throwing instead of returning.
support::Result<void> run_on_thread(std::size_t stack_bytes, const char* name, std::function<void()> body);

// The context thread's body: build_app_context with `bundle`, its result unchanged.
context::CompiledContext run_context_builder(context::AssetBundle bundle);

// The context thread's body as the starter takes it (run_context_builder in the program).
using ContextBuilder = std::function<context::CompiledContext(context::AssetBundle)>;

// Runs `build` on a thread named "context-builder" with `stack_bytes` of stack and hands
// its result back. Errors as run_on_thread; a `build` that throws (a panic) ends the
// thread abnormally (kInternal).
support::Result<context::CompiledContext> build_context_on_thread(context::AssetBundle bundle,
                                                                  std::size_t stack_bytes = kContextThreadStack,
                                                                  const ContextBuilder& build = run_context_builder);

}  // namespace shell
