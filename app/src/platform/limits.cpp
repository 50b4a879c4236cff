/*
 * Raises the soft descriptor limit to the hard one, which needs no privilege, and returns the soft
 * limit then in force; when the two are already equal, nothing is set.
 */
#include "platform/limits.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace orvane::app {

std::expected<unsigned long, std::string> raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return std::unexpected(std::string("getrlimit: ") + std::strerror(errno));
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
      return std::unexpected(std::string("setrlimit: ") + std::strerror(errno));
    limit = raised;
  }
  return static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace orvane::app
