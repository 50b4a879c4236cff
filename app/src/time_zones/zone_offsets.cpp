#include "time_zones/zone_offsets.hpp"

#include <date/tz.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>

#include "time_zones/posix_rule.hpp"

namespace orvane::app {
namespace {

// The library throws for an unknown name and for a database it cannot read; both are
// answers here, never exceptions.
std::expected<const date::time_zone*, std::string> locate(std::string_view name) {
  if (name.empty()) return std::unexpected(std::string("the time zone name is empty"));
  // Files beside the zones in the database's folder that name no zone: whatever this computer
  // is set to, and the old default for POSIX strings. A zone kept or shown must be a place.
  if (name == "localtime" || name == "posixrules")
    return std::unexpected("unknown time zone \"" + std::string(name) + "\"");
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    try {
      date::get_tzdb();
    } catch (const std::exception& e) {
      return std::unexpected(std::string("the time zone database cannot be read: ") + e.what());
    }
    return std::unexpected("unknown time zone \"" + std::string(name) + "\"");
  }
}

// Where the library reads the zones from (its default, Debian's tzdata).
constexpr std::string_view zone_folder = "/usr/share/zoneinfo/";
// A zone file is a few kilobytes; anything far larger is not one.
constexpr std::size_t max_zone_file_bytes = 1 << 20;

// The rule at the end of a version 2+ TZif file: the text between its last two line feeds
// (the format puts it there, and it holds none itself). nullopt when the file cannot be read,
// is not TZif 2 or later, or its rule is empty or unreadable.
std::optional<PosixRule> footer_rule(std::string_view name) {
  const std::string path = std::string(zone_folder) + std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= max_zone_file_bytes) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (bytes.size() < 6 || !bytes.starts_with("TZif") || bytes[4] < '2' || bytes.back() != '\n')
    return std::nullopt;
  const std::size_t start = bytes.rfind('\n', bytes.size() - 2);
  if (start == std::string::npos) return std::nullopt;
  return read_posix_rule(std::string_view(bytes).substr(start + 1, bytes.size() - start - 2));
}

// The library knows the changes a zone's file lists, which end in 2037: its last span runs on
// for ever. From the start of that span on, the file's own rule says what holds.
struct Span {
  std::chrono::sys_seconds end;
  std::int32_t offset_s = 0;
  std::string abbreviation;
};

class ZoneReader {
 public:
  ZoneReader(const date::time_zone& zone, std::string_view name) : zone_(zone), name_(name) {}

  std::expected<Span, std::string> at(std::chrono::sys_seconds t) {
    const date::sys_info info = zone_.get_info(t);
    const bool last = info.end > date::sys_days{date::year{9999} / 1 / 1};
    if (!last) return Span{info.end, static_cast<std::int32_t>(info.offset.count()), info.abbrev};
    if (!rule_) rule_ = footer_rule(name_);
    if (!*rule_) {
      return std::unexpected("the offsets of \"" + name_ + "\" after " +
                             date::format("%FT%TZ", info.begin) +
                             " cannot be told: its database file has no rule for them");
    }
    const RuleInfo r = rule_info(**rule_, std::max(t, info.begin));
    return Span{r.end, r.offset_s, r.abbreviation};
  }

 private:
  const date::time_zone& zone_;
  std::string name_;
  std::optional<std::optional<PosixRule>> rule_;  // read once, when first needed
};

}  // namespace

std::expected<std::vector<ZoneOffset>, std::string> zone_offsets(std::string_view name,
                                                                 std::chrono::sys_seconds from,
                                                                 std::chrono::sys_seconds to) {
  if (to < from) return std::unexpected(std::string("`to` is before `from`"));
  if (to - from > max_zone_span)
    return std::unexpected("`from` and `to` are more than " +
                           std::to_string(max_zone_span.count()) + " days apart");
  const auto zone = locate(name);
  if (!zone) return std::unexpected(zone.error());
  std::vector<ZoneOffset> out;
  try {
    ZoneReader reader(**zone, name);
    auto span = reader.at(from);
    if (!span) return std::unexpected(span.error());
    out.push_back({from, span->offset_s, span->abbreviation});
    // Rule changes that leave the offset and the abbreviation as they were are no change
    // to anyone reading a clock.
    while (span->end <= to) {
      const std::chrono::sys_seconds at = span->end;
      span = reader.at(at);
      if (!span) return std::unexpected(span.error());
      if (span->offset_s != out.back().offset_s || span->abbreviation != out.back().abbreviation)
        out.push_back({at, span->offset_s, span->abbreviation});
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the time zone cannot be read: ") + e.what());
  }
  return out;
}

bool is_known_time_zone(std::string_view name) { return locate(name).has_value(); }

std::string computer_time_zone() {
  try {
    return std::string(date::current_zone()->name());
  } catch (const std::exception&) {
    return "UTC";
  }
}

}  // namespace orvane::app
