// The context thread's name and stack on Windows: the thread's description, and the size
// of the stack reservation it runs on.
#include <windows.h>

#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/context_thread.h"

namespace {

// The calling thread's description, empty where the system has none
// (GetThreadDescription is looked up: the toolchain's headers do not declare it).
std::wstring this_thread_description() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR text = nullptr;
  if (get == nullptr || FAILED(get(GetCurrentThread(), &text)) || text == nullptr) return {};
  std::wstring out = text;
  LocalFree(text);
  return out;
}

// The calling thread's whole stack reservation, from its lowest to its highest address.
std::size_t this_thread_stack_reserve() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return std::size_t(high - low);
}

TEST(ContextThread, BodyRunsOnANamedThreadWithExactlyTheRequestedStack) {
  std::wstring name;
  std::size_t stack = 0;
  std::thread::id id;
  auto ran = shell::run_on_thread(shell::kContextThreadStack, "context-builder", [&] {
    name = this_thread_description();
    stack = this_thread_stack_reserve();
    id = std::this_thread::get_id();
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().detail;
  EXPECT_EQ(name, L"context-builder");
  EXPECT_EQ(stack, std::size_t{8} * 1024 * 1024);
  EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
