// How a death test's child ended when a fault went on to whoever handled
// faults before the port trap: the default handling (killed by SIGSEGV) or a
// sanitizer's report (a failing exit).
#pragma once

#include <sys/wait.h>

#include <csignal>

namespace korlix::platform::port {

inline bool crashed(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSEGV;
  return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

}  // namespace korlix::platform::port
