#include "catalog/star_catalog.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "catalog/data_file.hpp"
#include "log/log.hpp"
#include "orvane/core/text.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;

// The whole file, mapped read-only. Mapping takes the page-cache pages in one call instead of
// copying them into fresh memory; on a virtual machine the page faults of an 8 MB copy cost more
// than the parse itself. Files that report no size (some pseudo-files) are read instead.
// The one cost: a file truncated by another process during the few milliseconds of the parse
// would fault; the catalogue is written by the generator, never while the program starts.
class FileText {
 public:
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText() {
    if (map_ != nullptr) ::munmap(map_, map_length_);
  }

  std::expected<void, std::string> load(const std::filesystem::path& path) {
    // Non-blocking open so that a FIFO named by the environment cannot stall start-up; only
    // regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string("cannot open: ") + std::strerror(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      return std::unexpected(std::string("cannot stat: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    if (st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                       MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p != MAP_FAILED) {
        map_ = p;
        map_length_ = static_cast<std::size_t>(st.st_size);
        return {};
      }
    }
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(std::string("cannot read: ") + std::strerror(errno));
      }
      if (n == 0) break;
      read_.append(chunk, static_cast<std::size_t>(n));
    }
    return {};
  }

  std::string_view text() const {
    return map_ != nullptr ? std::string_view(static_cast<const char*>(map_), map_length_)
                           : std::string_view(read_);
  }

 private:
  void* map_ = nullptr;
  std::size_t map_length_ = 0;
  std::string read_;
};

// Receives the parser's events and builds the stars. The parser checks the syntax (UTF-8
// inside strings included, and that nothing follows the array); this checks the shape.
class CatalogReader final : public nlohmann::json_sax<Json> {
 public:
  explicit CatalogReader(std::vector<core::Star>& stars) : stars_(stars) {}

  const std::string& reason() const { return reason_; }

  bool null() override {
    if (!begin_scalar()) return false;
    if (field_ == Field::other) return true;
    if (field_ == Field::name) {
      star_.name.reset();
      return true;
    }
    return fail_field("null");
  }
  bool boolean(bool) override {
    if (!begin_scalar()) return false;
    return field_ == Field::other || fail_field("a boolean");
  }
  bool number_integer(number_integer_t v) override {
    if (!begin_scalar()) return false;
    if (field_ == Field::hip) {
      if (v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max()) {
        return fail("\"hip\" is outside the 32-bit range");
      }
      star_.hip = static_cast<std::int32_t>(v);
      return true;
    }
    return set_number(static_cast<double>(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (!begin_scalar()) return false;
    if (field_ == Field::hip) {
      if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int32_t>::max())) {
        return fail("\"hip\" is outside the 32-bit range");
      }
      star_.hip = static_cast<std::int32_t>(v);
      return true;
    }
    return set_number(static_cast<double>(v));
  }
  bool number_float(number_float_t v, const string_t&) override {
    if (!begin_scalar()) return false;
    // A fraction or an exponent makes a float, which "hip" never is (5.0 included).
    if (field_ == Field::hip) return fail("\"hip\" is not an integer");
    return set_number(v);
  }
  bool string(string_t& v) override {
    if (!begin_scalar()) return false;
    if (field_ == Field::other) return true;
    if (field_ == Field::name) {
      star_.name.emplace(std::move(v));
      return true;
    }
    return fail_field("a string");
  }
  bool binary(binary_t&) override { return fail("binary value"); }

  bool start_object(std::size_t) override { return open(Shape::object); }
  bool start_array(std::size_t) override { return open(Shape::positional); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != element_depth) return true;  // a key inside an ignored value
    Field f = Field::other;
    if (k == "hip")
      f = Field::hip;
    else if (k == "name")
      f = Field::name;
    else if (k == "ra_deg")
      f = Field::ra;
    else if (k == "dec_deg")
      f = Field::dec;
    else if (k == "mag")
      f = Field::mag;
    if (f == Field::other) {
      // Ignored, but a repeated one is still a malformed record.
      for (std::size_t i = 0; i < other_key_count_; ++i) {
        if (other_keys_[i] == k) return fail("duplicate key \"" + k + "\"");
      }
      if (other_key_count_ == other_keys_.size()) other_keys_.emplace_back();
      other_keys_[other_key_count_++].assign(k);
    } else {
      if (seen_ & bit(f)) return fail("duplicate key \"" + k + "\"");
      seen_ |= bit(f);
    }
    field_ = f;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (reason_.empty())
      reason_ = "not JSON at byte " + std::to_string(position) + ": " + ex.what();
    return false;
  }

 private:
  // The positional form lists the fields in this order.
  enum class Field : unsigned { hip, name, ra, dec, mag, other };
  enum class Shape { object, positional };
  static constexpr int element_depth = 2;  // inside the top array (1) and one element (2)
  static constexpr unsigned bit(Field f) { return 1u << static_cast<unsigned>(f); }
  static constexpr unsigned required_bits() {
    return bit(Field::hip) | bit(Field::ra) | bit(Field::dec) | bit(Field::mag);
  }

  // Every scalar passes here first: it fails where no scalar may stand and otherwise sets the
  // field the scalar fills (Field::other for an ignored one).
  bool begin_scalar() {
    if (depth_ == 0) return fail("the top level is not an array");
    if (depth_ == 1) return fail("an element is neither an object nor an array");
    if (depth_ > element_depth) {
      field_ = Field::other;
      return true;
    }
    if (shape_ == Shape::positional) {
      if (position_ >= 5) return fail("positional form needs exactly 5 values");
      field_ = static_cast<Field>(position_++);
    }
    return true;
  }

  bool open(Shape shape) {
    if (depth_ == 0) {
      if (shape != Shape::positional) return fail("the top level is not an array");
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      depth_ = element_depth;
      shape_ = shape;
      star_ = core::Star{};
      seen_ = 0;
      position_ = 0;
      other_key_count_ = 0;
      field_ = Field::other;
      return true;
    }
    if (depth_ == element_depth) {
      if (shape_ == Shape::positional) return fail("positional values cannot be objects or arrays");
      if (field_ != Field::other)
        return fail_field(shape == Shape::object ? "an object" : "an array");
    }
    ++depth_;  // into an ignored value
    return true;
  }

  bool close() {
    if (depth_ == element_depth) {
      if (shape_ == Shape::positional) {
        if (position_ != 5) return fail("positional form needs exactly 5 values");
      } else if ((seen_ & required_bits()) != required_bits()) {
        return fail(missing_key());
      }
      stars_.push_back(std::move(star_));
    }
    --depth_;
    return true;
  }

  bool set_number(double v) {
    switch (field_) {
      case Field::ra:
        star_.ra_deg = v;
        return true;
      case Field::dec:
        star_.dec_deg = v;
        return true;
      case Field::mag:
        star_.mag = v;
        return true;
      case Field::other:
        return true;
      default:
        return fail_field("a number");
    }
  }

  bool fail_field(std::string_view what) {
    return fail("\"" + std::string(field_name(field_)) + "\" cannot be " + std::string(what));
  }

  static std::string_view field_name(Field f) {
    static constexpr std::string_view names[] = {"hip", "name", "ra_deg", "dec_deg", "mag", "?"};
    return names[static_cast<unsigned>(f)];
  }

  std::string missing_key() const {
    for (Field f : {Field::hip, Field::ra, Field::dec, Field::mag}) {
      if (!(seen_ & bit(f))) return "missing key \"" + std::string(field_name(f)) + "\"";
    }
    return "missing key";
  }

  bool fail(const std::string& what) {
    reason_ = "element " + std::to_string(stars_.size()) + ": " + what;
    return false;
  }

  std::vector<core::Star>& stars_;
  std::string reason_;
  int depth_ = 0;
  Shape shape_ = Shape::object;
  Field field_ = Field::other;
  unsigned seen_ = 0;
  unsigned position_ = 0;
  core::Star star_;
  std::vector<std::string> other_keys_;  // reused from element to element
  std::size_t other_key_count_ = 0;
};

// Asks for 2 MB pages over the whole 2 MB blocks inside [data, data + bytes). Filling a large
// catalogue touches thousands of fresh 4 KB pages, and on a virtual machine each first touch
// costs about as much as parsing a record; with large pages the list fills at memory speed.
// Only advice: where the kernel declines, nothing changes.
void advise_huge_pages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto first = (begin + huge - 1) & ~(huge - 1);
  const auto end = (begin + bytes) & ~(huge - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::expected<std::vector<core::Star>, std::string> parse_text(std::string_view text) {
  // The parser would skip a byte-order mark silently; the format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("byte-order mark before the array"));
  std::vector<core::Star> stars;
  // No element is shorter than 12 bytes plus its comma, so up to the cap this never
  // reallocates; the unused part of the reservation is never touched and costs address space
  // only. Past the cap (ten times the full Hipparcos catalogue) the list grows as usual.
  constexpr std::size_t reserve_cap = 1'200'000;
  stars.reserve(std::min(text.size() / 13 + 1, reserve_cap));
  advise_huge_pages(stars.data(), stars.capacity() * sizeof(core::Star));
  CatalogReader reader(stars);
  if (!Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                       true)) {
    return std::unexpected(reader.reason().empty() ? std::string("not a catalogue")
                                                   : reader.reason());
  }
  return stars;
}

}  // namespace

std::expected<std::vector<core::Star>, std::string> parse_star_catalog(std::string_view text) {
  try {
    return parse_text(text);
  } catch (const std::bad_alloc&) {
    // A file too large for memory is one more unreadable candidate, not the end of start-up.
    return std::unexpected(std::string("out of memory"));
  } catch (const std::length_error&) {
    return std::unexpected(std::string("out of memory"));
  }
}

std::expected<std::vector<core::Star>, std::string> read_star_catalog_file(
    const std::filesystem::path& path) {
  FileText file;
  try {
    if (auto loaded = file.load(path); !loaded) return std::unexpected(std::move(loaded.error()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
  return parse_star_catalog(file.text());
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
  const auto candidates =
      data_file_candidates(current_data_file_sources(star_catalog_env), star_catalog_relative_path);
  return load_star_catalog_from(candidates).stars;
}

}  // namespace orvane::app
