// app_main: the body of the process's main function, and the hand-off of a later launch.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "context/compiled_context.h"
#include "platform/application.h"
#include "shell/context_thread.h"

namespace shell {

// Configures `builder` (single instance with second_instance_handler, autostart with no
// launch arguments, the link opener, the updater, then the setup hook, in this order),
// builds the CompiledContext with `build_context` on the context thread (a stack of
// `context_stack` bytes), and hands it to the builder, which runs the event loop. Returns
// only when the start fails, with platform::kStartFailureStatus (101) after writing the
// failure's text and a line break to `err`:
//   the context thread cannot be started: thread_failure_text(context_stack) + ": <why>"
//   the context thread ended abnormally:  the context-failure notice (also when
//                                         `build_context` panicked)
//   building the application failed:      "A Brelko nem tudott elindulni: <error>"
//   the setup hook failed:                "Failed to setup app: <error>" (written by the
//                                         hook; the platform then ends the process)
// `err` must stay valid while the application runs. Main thread.
int app_main(platform::ApplicationBuilder& builder, std::ostream& err,
             std::size_t context_stack = kContextThreadStack,
             const ContextBuilder& build_context = run_context_builder);

// The text of a context thread that could not be started with a stack of `stack_bytes`:
// "unable to create thread with 8MiB stack" for kContextThreadStack; the size is written
// in whole MiB, else whole KiB, else bytes ("512KiB", "1000B").
std::string thread_failure_text(std::size_t stack_bytes);

// What the platform needs of the compiled context to build the application.
platform::AppContext make_app_context(context::CompiledContext compiled);

// The running instance's answer to a later launch: shows the window `main`; the later
// launch's arguments and working folder are ignored. Event-loop thread.
void second_instance_handler(const platform::ApplicationHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace shell
