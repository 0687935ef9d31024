// What the POSIX files of the stand-in share: the Windows error code an errno
// stands for, the milliseconds left to a deadline for poll(), and the user's
// own folders. Only platform/posix_*.cpp include it.
#pragma once

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "platform/winapi.h"

namespace platform {

// The Windows error code that GetLastError gives for an errno: a missing
// device or folder, a refusal (permissions, a read-only file system, a port
// or lock held by another program), a bad argument, or a general failure.
inline DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case EWOULDBLOCK:
      return ERROR_ACCESS_DENIED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

using SteadyClock = std::chrono::steady_clock;

// Milliseconds from now to `deadline`, 0 once it has passed, at most INT_MAX.
inline int MillisLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// A folder of the user's own by the XDG rule: $<xdgVariable> when it holds an
// absolute path (the only kind it may hold), else `underHome` in the home
// folder ($HOME, else the account's); empty when the user has no home at all.
inline std::string UserFolder(const char* xdgVariable, const char* underHome) {
  const char* xdg = std::getenv(xdgVariable);
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  std::string home;
  const char* env = std::getenv("HOME");
  if (env != nullptr && env[0] == '/') {
    home = env;
  } else if (const struct passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir != nullptr && pw->pw_dir[0] == '/') home = pw->pw_dir;
  }
  if (home.empty()) return std::string();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/" + underHome;
}

}  // namespace platform
