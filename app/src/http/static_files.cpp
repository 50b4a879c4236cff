#include "http/static_files.hpp"

#include <algorithm>
#include <cctype>

#include "text/ascii.hpp"

namespace orvane::app {
namespace fs = std::filesystem;
namespace {

// `candidate` after resolving every symbolic link, when it exists and lies inside `root`.
std::optional<fs::path> inside_root(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return std::nullopt;
  const auto [root_end, real_it] =
      std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (root_end != root.end()) return std::nullopt;
  return real;
}

bool contains_html(std::string_view content_type) {
  return content_type.find("text/html") != std::string_view::npos;
}

// Every answer of this service: the page shell must be revalidated on each load, while the
// content-hashed scripts and styles may be cached.
Response with_cache_rule(Response r) {
  const auto ct = r.headers.find(http::field::content_type);
  if (ct != r.headers.end() && contains_html(ct->value()))
    r.headers.set(http::field::cache_control, "no-cache");
  return r;
}

Response serve_file(const fs::path& file) {
  auto f = std::make_shared<beast::file>();
  beast::error_code ec;
  f->open(file.c_str(), beast::file_mode::scan, ec);
  if (ec) return empty_response(http::status::internal_server_error);
  const std::uint64_t size = f->size(ec);
  if (ec) return empty_response(http::status::internal_server_error);
  Response r;
  r.headers.set(http::field::content_type, content_type_for(file));
  r.body = FileBody{std::move(f), size};
  return r;
}

}  // namespace

std::string_view content_type_for(const fs::path& file) {
  const std::string ext = text::ascii_lower(file.extension().string());
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

StaticFiles::StaticFiles(const fs::path& root) {
  std::error_code ec;
  root_ = fs::canonical(root, ec);
  if (ec) root_ = fs::absolute(root, ec).lexically_normal();
}

Response StaticFiles::operator()(const Request& request) const {
  const http::verb method = request.message.method();
  if (method != http::verb::get && method != http::verb::head)
    return method_not_allowed("GET,HEAD");

  fs::path relative;
  for (const std::string& segment : request.segments) {
    if (segment.empty() || segment == ".") continue;
    // An encoded separator or a NUL would let one segment name several levels, or cut the name.
    if (segment == ".." ||
        segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
      return empty_response(http::status::not_found);
    }
    relative /= segment;
  }
  const auto found = inside_root(root_, root_ / relative);
  if (!found) return empty_response(http::status::not_found);

  std::error_code ec;
  if (fs::is_directory(*found, ec)) {
    if (!request.path.ends_with('/')) {
      // One leading slash only: "//host/dir" would send the browser to another host.
      std::string_view path = request.path;
      while (path.starts_with("//")) path.remove_prefix(1);
      std::string location = std::string(path) + "/";
      if (!request.query.empty()) location += "?" + request.query;
      return redirect_response(location);
    }
    const auto index = inside_root(root_, *found / "index.html");
    if (!index || !fs::is_regular_file(*index, ec)) return empty_response(http::status::not_found);
    return with_cache_rule(serve_file(*index));
  }
  if (!fs::is_regular_file(*found, ec)) return empty_response(http::status::not_found);
  return with_cache_rule(serve_file(*found));
}

}  // namespace orvane::app
