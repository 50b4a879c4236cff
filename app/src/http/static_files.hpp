#pragma once

// The page files, served from one directory at the root path. Nothing outside that directory
// is ever answered: ".." segments, encoded separators ("%2F"), NUL bytes and symbolic links
// leading out of the root all get 404.

#include <filesystem>

#include "http/message.hpp"

namespace orvane::app {

// File extension -> content type of the page files.
std::string_view content_type_for(const std::filesystem::path& file);

// The handler for one root directory (resolved once, here). Answers GET and HEAD; 405 with
// "allow: GET,HEAD" for anything else.
class StaticFiles {
 public:
  explicit StaticFiles(const std::filesystem::path& root);
  Response operator()(const Request& request) const;

 private:
  std::filesystem::path root_;  // canonical
};

}  // namespace orvane::app
