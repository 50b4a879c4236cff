#pragma once

// The shell's readiness probe: asks the backend's health endpoint until it answers 2xx.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "backend/backend.hpp"

namespace orvane::app {

struct ProbeOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = BACKEND_PORT;
  int attempts = 50;
  std::chrono::milliseconds pause{100};  // after every failed attempt, the last one too
  // A listener that accepts but never answers must not freeze the window for good.
  std::chrono::milliseconds attempt_limit{2000};
};

struct ProbeOutcome {
  bool ready = false;
  int attempts = 0;  // requests tried, the successful one included
};

// "http://127.0.0.1:13742/api/v1/health" for the defaults.
std::string health_url(const ProbeOptions& options);

// One GET per attempt on a fresh connection; only a 2xx status counts as ready, the body is
// never read. After the last failed attempt it logs the warning "backend did not become ready
// in 5s" once. Never throws: every failure is just a failed attempt.
boost::asio::awaitable<ProbeOutcome> wait_for_backend(ProbeOptions options = {});

}  // namespace orvane::app
