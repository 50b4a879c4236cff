#include "catalog/star_catalog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "log/log.hpp"

namespace orvane::app {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The bytes of a file followed by the zeroed slack the SIMD parser reads past the end.
struct PaddedText {
  std::string buffer;
  std::size_t length = 0;
};

std::expected<PaddedText, std::string> read_padded(const std::filesystem::path& path) {
  // Non-blocking open so that a FIFO named by the environment cannot stall start-up; only
  // regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::string("cannot open: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::string("cannot stat: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));

  PaddedText text;
  text.buffer.resize(static_cast<std::size_t>(st.st_size) + simdjson::SIMDJSON_PADDING + 1);
  for (;;) {
    if (text.buffer.size() - text.length <= simdjson::SIMDJSON_PADDING) {
      text.buffer.resize(text.buffer.size() * 2);  // the file grew while we read it
    }
    const std::size_t room = text.buffer.size() - text.length - simdjson::SIMDJSON_PADDING;
    const ssize_t n = ::read(fd, text.buffer.data() + text.length, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    text.length += static_cast<std::size_t>(n);
  }
  std::memset(text.buffer.data() + text.length, 0, text.buffer.size() - text.length);
  return text;
}

std::string at(std::size_t index, std::string_view what) {
  return "element " + std::to_string(index) + ": " + std::string(what);
}

std::optional<std::int32_t> read_hip(element value) {
  // Integers only: 5.0 or 1e3 are stored as doubles and fail here, as intended.
  if (value.type() != element_type::INT64) return std::nullopt;
  const std::int64_t hip = value.get_int64().value_unsafe();
  if (hip < std::numeric_limits<std::int32_t>::min() || hip > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(hip);
}

// A string or null; false for anything else.
bool read_name(element value, std::optional<std::string>& name) {
  if (value.type() == element_type::NULL_VALUE) {
    name.reset();
    return true;
  }
  if (value.type() != element_type::STRING) return false;
  name.emplace(value.get_string().value_unsafe());
  return true;
}

std::optional<double> read_number(element value) {
  switch (value.type()) {
    case element_type::DOUBLE: return value.get_double().value_unsafe();
    case element_type::INT64: return static_cast<double>(value.get_int64().value_unsafe());
    case element_type::UINT64: return static_cast<double>(value.get_uint64().value_unsafe());
    default: return std::nullopt;
  }
}

std::expected<core::Star, std::string> read_positional(simdjson::dom::array fields, std::size_t index) {
  // The DOM array size saturates at 0xFFFFFF, far above 5, so it is exact for this check.
  if (fields.size() != 5) return std::unexpected(at(index, "positional form needs exactly 5 values"));
  element values[5];
  std::size_t i = 0;
  for (element v : fields) values[i++] = v;
  core::Star star;
  const auto hip = read_hip(values[0]);
  if (!hip) return std::unexpected(at(index, "\"hip\" is not a 32-bit integer"));
  star.hip = *hip;
  if (!read_name(values[1], star.name)) return std::unexpected(at(index, "\"name\" is not a string or null"));
  const auto ra = read_number(values[2]);
  const auto dec = read_number(values[3]);
  const auto mag = read_number(values[4]);
  if (!ra || !dec || !mag) return std::unexpected(at(index, "coordinates and magnitude must be numbers"));
  star.ra_deg = *ra;
  star.dec_deg = *dec;
  star.mag = *mag;
  return star;
}

std::expected<core::Star, std::string> read_object(simdjson::dom::object fields, std::size_t index,
                                                   std::vector<std::string_view>& other_keys) {
  enum : unsigned { hip_bit = 1, name_bit = 2, ra_bit = 4, dec_bit = 8, mag_bit = 16 };
  unsigned seen = 0;
  other_keys.clear();
  core::Star star;
  for (const simdjson::dom::key_value_pair field : fields) {
    const std::string_view key = field.key;
    unsigned bit = 0;
    if (key == "hip") bit = hip_bit;
    else if (key == "name") bit = name_bit;
    else if (key == "ra_deg") bit = ra_bit;
    else if (key == "dec_deg") bit = dec_bit;
    else if (key == "mag") bit = mag_bit;

    if (bit == 0) {
      // Unknown keys are ignored, but a repeated one is still a malformed record.
      for (std::string_view k : other_keys) {
        if (k == key) return std::unexpected(at(index, "duplicate key \"" + std::string(key) + "\""));
      }
      other_keys.push_back(key);
      continue;
    }
    if (seen & bit) return std::unexpected(at(index, "duplicate key \"" + std::string(key) + "\""));
    seen |= bit;
    switch (bit) {
      case hip_bit: {
        const auto hip = read_hip(field.value);
        if (!hip) return std::unexpected(at(index, "\"hip\" is not a 32-bit integer"));
        star.hip = *hip;
        break;
      }
      case name_bit:
        if (!read_name(field.value, star.name)) return std::unexpected(at(index, "\"name\" is not a string or null"));
        break;
      default: {
        const auto number = read_number(field.value);
        if (!number) return std::unexpected(at(index, "\"" + std::string(key) + "\" is not a number"));
        (bit == ra_bit ? star.ra_deg : bit == dec_bit ? star.dec_deg : star.mag) = *number;
        break;
      }
    }
  }
  if (!(seen & hip_bit)) return std::unexpected(at(index, "missing key \"hip\""));
  if (!(seen & ra_bit)) return std::unexpected(at(index, "missing key \"ra_deg\""));
  if (!(seen & dec_bit)) return std::unexpected(at(index, "missing key \"dec_deg\""));
  if (!(seen & mag_bit)) return std::unexpected(at(index, "missing key \"mag\""));
  return star;
}

// `data` must be followed by at least SIMDJSON_PADDING readable bytes.
std::expected<std::vector<core::Star>, std::string> parse_padded(const char* data, std::size_t length) {
  // The parser would skip nothing here, but a byte-order mark is named explicitly so that the
  // rule does not depend on the reader's version.
  if (length >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    return std::unexpected(std::string("byte-order mark before the array"));
  }
  simdjson::dom::parser parser;
  element root;
  if (const auto error = parser.parse(data, length, false).get(root)) {
    return std::unexpected(std::string("not JSON: ") + simdjson::error_message(error));
  }
  simdjson::dom::array items;
  if (root.get_array().get(items)) return std::unexpected(std::string("top level is not an array"));

  std::vector<core::Star> stars;
  stars.reserve(items.size());
  std::vector<std::string_view> other_keys;
  std::size_t index = 0;
  for (const element item : items) {
    std::expected<core::Star, std::string> star;
    if (item.type() == element_type::OBJECT) {
      star = read_object(item.get_object().value_unsafe(), index, other_keys);
    } else if (item.type() == element_type::ARRAY) {
      star = read_positional(item.get_array().value_unsafe(), index);
    } else {
      return std::unexpected(at(index, "not an object or an array"));
    }
    if (!star) return std::unexpected(std::move(star.error()));
    stars.push_back(std::move(*star));
    ++index;
  }
  return stars;
}

bool valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

}  // namespace

std::expected<std::vector<core::Star>, std::string> parse_star_catalog(std::string_view text) {
  const simdjson::padded_string padded(text);
  return parse_padded(padded.data(), padded.size());
}

std::expected<std::vector<core::Star>, std::string> read_star_catalog_file(const std::filesystem::path& path) {
  auto text = read_padded(path);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_padded(text->buffer.data(), text->length);
}

StarCatalogSources current_star_catalog_sources() {
  StarCatalogSources sources;
  if (const char* env = std::getenv(star_catalog_env)) sources.env_value = env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) sources.executable_path = std::move(exe);
  return sources;
}

std::vector<std::filesystem::path> star_catalog_candidates(const StarCatalogSources& sources) {
  std::vector<std::filesystem::path> candidates;
  // An empty value stays a candidate: it fails to open and the search moves on.
  if (sources.env_value && valid_utf8(*sources.env_value)) candidates.emplace_back(*sources.env_value);
  if (sources.executable_path) {
    const auto dir = sources.executable_path->parent_path();
    if (!dir.empty()) candidates.push_back(dir / star_catalog_relative_path);
  }
  candidates.push_back(sources.working_dir_candidate);
  return candidates;
}

LoadedStarCatalog load_star_catalog_from(std::span<const std::filesystem::path> candidates) {
  for (const auto& path : candidates) {
    // Why one candidate failed is deliberately not reported: a missing file is the normal
    // case for all but one of them.
    auto stars = read_star_catalog_file(path);
    if (!stars) continue;
    log::info("star catalog loaded", {{"count", stars->size()}, {"path", path.string()}});
    return LoadedStarCatalog{std::move(*stars), path};
  }
  log::warn("star catalog not found");
  return LoadedStarCatalog{};
}

std::vector<core::Star> load_star_catalog() {
  const auto candidates = star_catalog_candidates(current_star_catalog_sources());
  return load_star_catalog_from(candidates).stars;
}

}  // namespace orvane::app
