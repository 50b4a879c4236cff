/*
 * Runs the fixture service as a child process for the lifetime of one object and talks to it over
 * loopback HTTP. The constructor makes a temporary folder, spawns the script and returns only once
 * a port number can be read from a file in that folder, because every URL is built from that port.
 * The control methods all go through one static request function, which uses a new curl handle per
 * call, and they throw on any status but 200. Destruction ends the child first, then removes the
 * folder.
 */
#pragma once

// Test helper: the local fixture element service (tools/fixture_element_service.py) as a
// child process, with a small blocking HTTP client for its control endpoints.

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace orvane::test {

class FixtureElementService {
 public:
  explicit FixtureElementService(std::vector<std::string> extra_args = {}) {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir_template[] = "/tmp/orvane-fixture-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = dir_template;
    const std::string port_file = (dir_ / "port").string();
    std::vector<std::string> args = {"python3",
                                     ORVANE_SOURCE_DIR "/tools/fixture_element_service.py",
                                     "--port",
                                     "0",
                                     "--port-file",
                                     port_file,
                                     "--exit-with-parent"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // These pointers borrow the strings in args, so the extra arguments must already be in: a
    // later insert could move the strings. The closing null ends the list for the new process.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("could not start python3");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(port_file);
      // Until the file exists and holds a number the extraction fails and port_ stays 0, so the
      // loop tries again every 20 ms until the deadline.
      if (in >> port_ && port_ > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A constructor that throws gets no destructor call, so the child and the folder are cleaned
    // up here.
    stop();
    throw std::runtime_error("the fixture element service did not start");
  }
  ~FixtureElementService() { stop(); }
  FixtureElementService(const FixtureElementService&) = delete;
  FixtureElementService& operator=(const FixtureElementService&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // A base whose requests all get the given answer mode.
  std::string base(const std::string& mode) const { return base() + "/mode/" + mode; }

  void set_mode(const std::string& mode) const {
    const auto [status, body] = request(base() + "/control/mode", mode);
    if (status != 200) throw std::runtime_error("set_mode failed: " + body);
  }
  // Element queries answered so far.
  int requests() const {
    const auto [status, body] = request(base() + "/control/stats", std::nullopt);
    const auto at = body.find("\"requests\": ");
    if (status != 200 || at == std::string::npos) throw std::runtime_error("stats failed");
    // 12 is the length of the searched text, quotes, colon and space included. stoi stops at the
    // first character that is not a digit.
    return std::stoi(body.substr(at + 12));
  }

  // The element queries answered so far, their query strings in order.
  std::vector<std::string> queries() const { return stats_list("queries"); }
  // The satellite catalogue queries asked so far, likewise.
  std::vector<std::string> satcat_queries() const { return stats_list("satcat_queries"); }

  std::vector<std::string> stats_list(const std::string& name) const {
    const auto [status, body] = request(base() + "/control/stats", std::nullopt);
    const auto at = body.find("\"" + name + "\": [");
    if (status != 200 || at == std::string::npos) throw std::runtime_error("stats failed");
    std::vector<std::string> out;
    // Steps past the opening bracket: one quote, the name, then four characters. For "queries"
    // that is 7 + 5 = 12.
    std::size_t i = at + name.size() + 5;
    // A quote found beyond the first closing bracket belongs to a later field, so an empty list
    // yields nothing.
    while ((i = body.find('"', i)) != std::string::npos && body.find(']', at) > i) {
      const auto end = body.find('"', i + 1);
      out.push_back(body.substr(i + 1, end - i - 1));
      i = end + 1;
    }
    return out;
  }
  // These groups ("catnr": the single-number queries) answer 500 until set again.
  void set_failing_groups(const std::string& comma_separated) const {
    const auto [status, body] = request(base() + "/control/fail-groups", comma_separated);
    if (status != 200) throw std::runtime_error("set_failing_groups failed: " + body);
  }

  // Blocking GET (no body) or POST; the status and the body.
  static std::pair<long, std::string> request(const std::string& url,
                                              std::optional<std::string> post_body) {
    CURL* c = curl_easy_init();
    std::string out;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
          static_cast<std::string*>(u)->append(d, s * n);
          return s * n;
        });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    if (post_body) {
      // curl keeps only the pointer, so post_body has to outlive the transfer.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    }
    // Stays 0 when the transfer fails, which callers see as a status other than 200.
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    return {status, out};
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      // Makes a second call skip the kill; kill with -1 would signal every process it may reach.
      pid_ = -1;
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path dir_;
};

}  // namespace orvane::test
