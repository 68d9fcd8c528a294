// Requests to tests/fakes/https_server.py that show whether an HTTP client keeps to its
// body limit, for the clients of both platforms.
#pragma once

#include <cstddef>

namespace fakes {

// The limit the cases are made for.
inline constexpr std::size_t kBodyLimitUnderTest = std::size_t(1) << 20;

struct BodyLimitCase {
  const char* path;
  bool ok;  // the whole body arrives; otherwise the request fails with kBadData
};

inline constexpr BodyLimitCase kBodyLimitCases[] = {
    {"/bytes/1048576", true},          // exactly the limit
    {"/bytes/1048577", false},         // one byte over, announced
    {"/endless", false},               // no length, never ends
    {"/announce/10000000000", false},  // refused before any body arrives
};

}  // namespace fakes
