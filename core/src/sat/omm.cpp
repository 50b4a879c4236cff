/*
 * Reads orbital element sets from OMM JSON, OMM CSV or TLE text and reads and writes OMM epochs.
 * JSON and CSV are both cut into the same keyword/value Record, which entry_from checks and
 * converts, so the rules for fields exist once. A bad record is listed as refused with a reason
 * and the rest go on, but broken syntax empties the whole result and sets an error.
 * read_element_text picks the reader from the start of the text, and read_element_records then
 * drops entries whose epoch is out of range.
 */
#include "orvane/core/sat/omm.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <expected>
#include <string>

#include "decimal_text.hpp"
#include "orvane/core/text.hpp"
#include "orvane/core/time.hpp"

// The JSON here is read by a small reader of our own rather than a general library: it hands
// every number over as its text, so a value reads through the same decimal reader as its TLE
// field and gives the same double; a non-finite value (an overflowing number, or the NaN and
// Infinity words that some JSON writers put out) costs only its record, where a strict general
// parser would refuse the whole document; and no tree is built for ten thousand records.

namespace orvane::core {
namespace {

using detail::all_digits;
using detail::is_digit;
using detail::parse_decimal_text;

// ---- one record as keyword/value pairs, whatever the document form ----

struct Value {
  // The numeric readers accept text and number alike, since CSV has only text and JSON may quote
  // its numbers. Objects, arrays and booleans become other, which counts as present but unusable.
  enum class Kind : std::uint8_t { text, number, null, non_finite, other };
  Kind kind = Kind::null;
  std::string text;  // strings decoded; numbers as written
};

struct Field {
  std::string keyword;
  Value value;
};

using Record = std::vector<Field>;

// The pointer leads into the record and holds only until the record is changed or cleared.
const Value* find(const Record& r, std::string_view keyword) {
  const Value* found = nullptr;
  for (const Field& f : r) {
    if (f.keyword == keyword) found = &f.value;  // a repeated keyword: the last one counts
  }
  return found;
}

// CSV has no null, so a blank field is treated as a missing keyword; fallbacks then work the same
// for both forms.
bool absent(const Value* v) {
  return v == nullptr || v->kind == Value::Kind::null ||
         (v->kind == Value::Kind::text && is_blank_unicode(v->text));
}

// Folds ASCII letters only, whatever the locale; other bytes have to match exactly.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Text that names a non-finite value, or a number too large for a double.
bool names_non_finite(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (ieq(s, "nan") || ieq(s, "inf") || ieq(s, "infinity")) return true;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Out of range with a positive exponent is an overflow; a negative one only underflows.
  const std::size_t e = s.find_first_of("eE");
  // "1e999" is out of range with '9' after the e, so it counts as non-finite; "1e-999" has '-'
  // there and does not.
  return ec == std::errc::result_out_of_range && end == s.data() + s.size() &&
         e != std::string_view::npos && e + 1 < s.size() && s[e + 1] != '-';
}

struct Refusal {
  std::string reason;
};

using Reading = std::expected<double, Refusal>;

std::string keyword_text(std::string_view keyword, std::string_view what) {
  return std::string(keyword) + " " + std::string(what);
}

// The fallback covers an absent value only. A value that is present but unreadable is refused even
// for an optional keyword, so bad data does not turn quietly into a default.
Reading read_number(const Record& r, std::string_view keyword, std::optional<double> fallback) {
  const Value* v = find(r, keyword);
  if (absent(v)) {
    if (fallback) return *fallback;
    return std::unexpected(Refusal{"missing " + std::string(keyword)});
  }
  if (v->kind == Value::Kind::non_finite)
    return std::unexpected(Refusal{keyword_text(keyword, "is not finite")});
  if (v->kind != Value::Kind::text && v->kind != Value::Kind::number)
    return std::unexpected(Refusal{keyword_text(keyword, "is not a number")});
  const std::string_view s = trim_unicode_space(v->text);
  if (const auto value = parse_decimal_text(s)) return *value;
  if (names_non_finite(s)) return std::unexpected(Refusal{keyword_text(keyword, "is not finite")});
  return std::unexpected(Refusal{keyword_text(keyword, "is not a number")});
}

// Whole numbers only: "25544", never "25544.0" or "2.5544e4".
std::expected<std::uint64_t, Refusal> read_count(const Record& r, std::string_view keyword,
                                                 std::optional<std::uint64_t> fallback,
                                                 std::uint64_t max) {
  const Value* v = find(r, keyword);
  if (absent(v)) {
    if (fallback) return *fallback;
    return std::unexpected(Refusal{"missing " + std::string(keyword)});
  }
  // Kinds other than text and number give an empty view, which all_digits turns down, so they end
  // in the same refusal.
  const std::string_view s = v->kind == Value::Kind::text || v->kind == Value::Kind::number
                                 ? trim_unicode_space(v->text)
                                 : std::string_view{};
  std::uint64_t value = 0;
  // Nineteen digits stay below the 64-bit limit of about 1.8e19, so the conversion cannot
  // overflow. Leading zeros are accepted: "00005" reads as 5.
  if (all_digits(s) && s.size() <= 19) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc{} && end == s.data() + s.size() && value <= max) return value;
  }
  return std::unexpected(
      Refusal{keyword_text(keyword, "is not a whole number from 0 to ") + std::to_string(max)});
}

// Gives nothing both for an absent keyword and for a value that is neither text nor number; a
// number comes back as it was written.
std::optional<std::string> read_text(const Record& r, std::string_view keyword) {
  const Value* v = find(r, keyword);
  if (absent(v)) return std::nullopt;
  if (v->kind == Value::Kind::text || v->kind == Value::Kind::number)
    return std::string(trim_unicode_space(v->text));
  return std::nullopt;
}

// The frame, time system and theory keywords are optional; when present they must be the ones
// these elements are propagated in, or the positions would be silently wrong.
std::optional<Refusal> check_context(const Record& r) {
  struct Expected {
    std::string_view keyword;
    std::string_view value;
  };
  static constexpr std::array<Expected, 3> expected{{
      {"MEAN_ELEMENT_THEORY", "SGP4"},
      {"REF_FRAME", "TEME"},
      {"TIME_SYSTEM", "UTC"},
  }};
  for (const Expected& e : expected) {
    const auto text = read_text(r, e.keyword);
    // An absent keyword passes, and letter case is ignored, so "utc" is accepted.
    if (text && !ieq(*text, e.value))
      return Refusal{std::string(e.keyword) + " is " + *text + ", not " + std::string(e.value)};
  }
  return std::nullopt;
}

// The checks run in sequence and the first failure becomes the reason, so a record with several
// faults reports just one.
std::expected<TleEntry, Refusal> entry_from(const Record& r) {
  if (auto wrong = check_context(r)) return std::unexpected(std::move(*wrong));

  ElementSet e;
  const auto number = read_count(r, "NORAD_CAT_ID", std::nullopt, max_omm_catalog_number);
  if (!number) return std::unexpected(number.error());
  e.catalog_number = *number;

  const Value* epoch_value = find(r, "EPOCH");
  if (absent(epoch_value)) return std::unexpected(Refusal{"missing EPOCH"});
  // Only text can hold an epoch; a bare JSON number gets the same refusal as malformed text.
  const auto epoch =
      epoch_value->kind == Value::Kind::text ? read_omm_epoch(epoch_value->text) : std::nullopt;
  if (!epoch) return std::unexpected(Refusal{"EPOCH is not an ISO UTC date and time"});
  e.epoch_utc = *epoch;

  struct NumberField {
    std::string_view keyword;
    // The member pointer lets one loop fill all the numeric fields, so a new one needs only a row
    // in the table.
    double ElementSet::*member;
    bool required;
  };
  static constexpr std::array<NumberField, 9> numbers{{
      {"MEAN_MOTION", &ElementSet::mean_motion_rev_per_day, true},
      {"ECCENTRICITY", &ElementSet::eccentricity, true},
      {"INCLINATION", &ElementSet::inclination_deg, true},
      {"RA_OF_ASC_NODE", &ElementSet::right_ascension_deg, true},
      {"ARG_OF_PERICENTER", &ElementSet::argument_of_perigee_deg, true},
      {"MEAN_ANOMALY", &ElementSet::mean_anomaly_deg, true},
      {"BSTAR", &ElementSet::bstar, true},
      // Not used by the model; the service always sends them, other sources may not.
      {"MEAN_MOTION_DOT", &ElementSet::mean_motion_dot, false},
      {"MEAN_MOTION_DDOT", &ElementSet::mean_motion_ddot, false},
  }};
  for (const NumberField& f : numbers) {
    // Required fields pass no fallback, so their absence refuses the record; the two optional ones
    // become 0.
    const auto value = read_number(r, f.keyword, f.required ? std::nullopt : std::optional{0.0});
    if (!value) return std::unexpected(value.error());
    e.*f.member = *value;
  }

  const auto set_number = read_count(r, "ELEMENT_SET_NO", 0, 999'999'999);
  if (!set_number) return std::unexpected(set_number.error());
  e.element_set_number = *set_number;
  const auto revolutions = read_count(r, "REV_AT_EPOCH", 0, 999'999'999);
  if (!revolutions) return std::unexpected(revolutions.error());
  e.revolution_number = *revolutions;
  const auto ephemeris = read_count(r, "EPHEMERIS_TYPE", 0, 9);
  if (!ephemeris) return std::unexpected(ephemeris.error());
  e.ephemeris_type = static_cast<std::uint8_t>(*ephemeris);

  // A missing classification counts as "U". The comparison minds letter case, so "u" is refused.
  const auto classification = read_text(r, "CLASSIFICATION_TYPE").value_or("U");
  if (classification == "U")
    e.classification = Classification::unclassified;
  else if (classification == "C")
    e.classification = Classification::classified;
  else if (classification == "S")
    e.classification = Classification::secret;
  else
    return std::unexpected(Refusal{"CLASSIFICATION_TYPE is not U, C or S"});

  e.international_designator = read_text(r, "OBJECT_ID");
  // A record without a name (or with nothing showable in it) is still a satellite; its number
  // stands in for the name.
  e.object_name = clean_satellite_name(read_text(r, "OBJECT_NAME").value_or(""));
  if (e.object_name.empty()) e.object_name = std::to_string(e.catalog_number);
  // Copied before e is moved into the entry, because both the entry and its elements keep the
  // name.
  std::string name = e.object_name;
  return TleEntry{std::move(name), std::move(e)};
}

// Works on the raw record, since a refused one has no finished entry to take a name from. The name
// is preferred, then the catalog number as written, then an empty label.
std::string label_of(const Record& r) {
  if (auto name = read_text(r, "OBJECT_NAME")) return *name;
  if (auto number = read_text(r, "NORAD_CAT_ID")) return *number;
  return {};
}

// Both document forms end here. The index is the record's place in the document as counted by the
// caller, with refused records included.
void take(ElementRead& read, std::size_t index, const Record& r) {
  auto entry = entry_from(r);
  if (entry)
    read.entries.push_back(std::move(*entry));
  else
    read.refused.push_back(RefusedRecord{index, label_of(r), std::move(entry.error().reason)});
}

// ---- JSON ----

class JsonReader {
 public:
  // Keeps only a view, so the text has to outlive the reader; decoded strings are copied into the
  // record.
  explicit JsonReader(std::string_view text) : s_(text) {}

  ElementRead read() {
    ElementRead out;
    out.format = ElementFormat::omm_json;
    skip_bom();
    skip_space();
    // A lone object is accepted as a document with one record, at index 0.
    if (peek() == '{') {
      read_one(out, 0);
    } else if (peek() == '[') {
      ++i_;
      skip_space();
      std::size_t index = 0;
      // The empty array is handled apart because the loop below expects an element first. For the
      // same reason a trailing comma fails: after it, ']' is not a value.
      if (peek() == ']') {
        ++i_;
      } else {
        for (;;) {
          read_one(out, index++);
          if (failed_) break;
          skip_space();
          if (peek() == ',') {
            ++i_;
            continue;
          }
          if (peek() == ']') {
            ++i_;
            break;
          }
          fail("',' or ']' expected");
          break;
        }
      }
    } else {
      fail("an array of element sets expected");
    }
    if (!failed_) {
      skip_space();
      if (i_ != s_.size()) fail("text after the end of the document");
    }
    if (failed_) {
      // Records read before the break are dropped too, so that half a document cannot pass for a
      // complete one.
      out.entries.clear();
      out.refused.clear();
      out.error = error_;
    }
    return out;
  }

 private:
  // Returns NUL at the end of the text, which matches none of the expected characters, so callers
  // need no bounds check of their own.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool at_end() const { return i_ >= s_.size(); }

  void fail(std::string_view what) {
    // The first failure is kept, with the byte position where it happened; later calls change
    // nothing.
    if (failed_) return;
    failed_ = true;
    error_ = "broken JSON at byte " + std::to_string(i_) + ": " + std::string(what);
  }

  void skip_bom() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
  }

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  bool literal(std::string_view word) {
    // A mismatch leaves the position alone, so alternatives can be tried one after another. What
    // follows the word is not checked here: "nullx" fails at the x, when the caller looks for a
    // comma or a closing bracket.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // One array element: an object becomes a record; anything else is counted as refused.
  void read_one(ElementRead& out, std::size_t index) {
    skip_space();
    if (peek() != '{') {
      Value ignored;
      read_value(ignored, 0);
      // Valid JSON of the wrong kind costs only this element; a syntax error leaves failed_ set
      // and ends the whole read.
      if (!failed_) out.refused.push_back(RefusedRecord{index, {}, "not a JSON object"});
      return;
    }
    // One record is reused for all elements, so it has to be emptied or the previous satellite's
    // fields would show through.
    record_.clear();
    read_object(&record_, 0);
    if (!failed_) take(out, index, record_);
  }

  // Fills `record` with the object's members when given; nested values are read and dropped.
  void read_object(Record* record, int depth) {
    // Expects the position to be on the opening brace, which the caller has only peeked at.
    ++i_;  // '{'
    skip_space();
    if (peek() == '}') {
      ++i_;
      return;
    }
    for (;;) {
      skip_space();
      // This test also refuses a trailing comma, as '}' is not the start of a name.
      if (peek() != '"') return fail("a member name expected");
      std::string keyword;
      if (!read_string(keyword)) return;
      skip_space();
      if (peek() != ':') return fail("':' expected");
      ++i_;
      Value value;
      read_value(value, depth + 1);
      if (failed_) return;
      // With a null record the members are still parsed, so that their syntax is checked and the
      // position moves past them.
      if (record) record->push_back(Field{std::move(keyword), std::move(value)});
      skip_space();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') {
        ++i_;
        return;
      }
      return fail("',' or '}' expected");
    }
  }

  void read_array(int depth) {
    ++i_;  // '['
    skip_space();
    if (peek() == ']') {
      ++i_;
      return;
    }
    for (;;) {
      Value ignored;
      read_value(ignored, depth + 1);
      if (failed_) return;
      skip_space();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == ']') {
        ++i_;
        return;
      }
      return fail("',' or ']' expected");
    }
  }

  // Calls itself through read_object and read_array, each passing depth + 1, so the depth limit
  // also bounds the call stack. On failure v may be half filled, and callers look at failed_
  // before using it.
  void read_value(Value& v, int depth) {
    // Element sets are flat; deep nesting is a hostile document, not data.
    if (depth > 64) return fail("nested too deeply");
    skip_space();
    const char c = peek();
    if (c == '"') {
      v.kind = Value::Kind::text;
      read_string(v.text);
    } else if (c == '{') {
      v.kind = Value::Kind::other;
      read_object(nullptr, depth);
    } else if (c == '[') {
      v.kind = Value::Kind::other;
      read_array(depth);
    } else if (literal("null")) {
      v.kind = Value::Kind::null;
    } else if (literal("true") || literal("false")) {
      v.kind = Value::Kind::other;
    } else if (literal("NaN") || literal("Infinity") || literal("-Infinity")) {
      // The words are tried before the number branch, because "-Infinity" starts with '-' and
      // would fail there for want of a digit, losing the whole document.
      v.kind = Value::Kind::non_finite;
    } else if (c == '-' || is_digit(c)) {
      read_number_text(v);
    } else {
      fail(at_end() ? "unexpected end of the document" : "a value expected");
    }
  }

  void read_number_text(Value& v) {
    const std::size_t start = i_;
    if (peek() == '-') ++i_;
    // JSON allows no leading zeros: "012" ends after the 0, and the caller then fails on the 1.
    if (peek() == '0') {
      ++i_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++i_;
    } else {
      return fail("a digit expected");
    }
    if (peek() == '.') {
      ++i_;
      if (!is_digit(peek())) return fail("a digit expected after the point");
      while (is_digit(peek())) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!is_digit(peek())) return fail("a digit expected in the exponent");
      while (is_digit(peek())) ++i_;
    }
    v.kind = Value::Kind::number;
    // Only the grammar has been checked here. "1e999" passes and is refused later by read_number,
    // at the cost of one record.
    v.text.assign(s_.substr(start, i_ - start));
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(std::uint32_t& out) {
    // The position moves only after all four digits are good, so a failure is reported at the
    // first of them.
    if (s_.size() - i_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(s_[i_ + k]);
      if (h < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    i_ += 4;
    return true;
  }

  // U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9. Surrogates are
  // replaced before the call, and the largest value a pair can form is 0x10FFFF, so four bytes are
  // enough.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool read_string(std::string& out) {
    ++i_;  // '"'
    out.clear();
    for (;;) {
      // Plain characters are copied as a whole run; the loop stops at a quote, a backslash, a
      // control character or the end.
      const std::size_t run = i_;
      while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' &&
             static_cast<unsigned char>(s_[i_]) >= 0x20)
        ++i_;
      out.append(s_.substr(run, i_ - run));
      // The comma operator records the failure and returns false in one statement, as fail itself
      // returns nothing.
      if (at_end()) return fail("unterminated string"), false;
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') return fail("control character in a string"), false;
      if (at_end()) return fail("unterminated string"), false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return fail("bad \\u escape"), false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Characters above 0xFFFF come as two escapes: D83D DE00 gives 0x10000 + (0x3D << 10)
            // + 0x200 = 0x1F600. Without a second escape low stays 0, which is outside the low
            // range.
            std::uint32_t low = 0;
            if (s_.substr(i_, 2) == "\\u") {
              i_ += 2;
              if (!read_hex4(low)) return fail("bad \\u escape"), false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else
              cp = 0xFFFD;  // a lone surrogate is no character
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail("unknown escape in a string"), false;
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool failed_ = false;
  std::string error_;
  Record record_;
};

// ---- CSV ----

// Cuts RFC 4180 text into rows of fields: commas between fields, quotes around a field that
// holds commas, quotes or line breaks ("" for a quote inside), CRLF or LF between rows.
class CsvCutter {
 public:
  explicit CsvCutter(std::string_view text) : s_(text) {
    // Left in place, the mark would stick to the first header name and keep it from matching its
    // keyword.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") s_.remove_prefix(3);
  }

  // The next row, or nothing at the end; `broken` tells of an unterminated quote.
  std::optional<std::vector<std::string>> next(bool& broken) {
    // A final line break therefore adds no extra row, while an empty line in the middle gives a
    // row with one empty field.
    if (i_ >= s_.size()) return std::nullopt;
    std::vector<std::string> row;
    std::string field;
    for (;;) {
      if (i_ < s_.size() && s_[i_] == '"') {
        ++i_;
        for (;;) {
          if (i_ >= s_.size()) {
            broken = true;
            return std::nullopt;
          }
          const char c = s_[i_++];
          if (c == '"') {
            // A doubled quote is one quote inside the field and a single one closes it, so "a
            // ""b""" gives a "b". Commas and line breaks met in this loop are plain content.
            if (i_ < s_.size() && s_[i_] == '"') {
              field += '"';
              ++i_;
              continue;
            }
            break;
          }
          field += c;
        }
      }
      while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '\n') field += s_[i_++];
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        row.push_back(std::move(field));
        // A moved-from string has no specified content, so it is cleared before the next field is
        // collected.
        field.clear();
        continue;
      }
      if (i_ < s_.size()) ++i_;  // '\n'
      // The rows are cut at '\n', which leaves the '\r' of a CRLF at the end of the last field.
      if (!field.empty() && field.back() == '\r') field.pop_back();
      row.push_back(std::move(field));
      return row;
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// A row of nothing but commas counts as blank too, not only an empty line.
bool blank_row(const std::vector<std::string>& row) {
  for (const std::string& f : row) {
    if (!is_blank_unicode(f)) return false;
  }
  return true;
}

}  // namespace

std::string_view to_string(ElementFormat format) {
  switch (format) {
    case ElementFormat::omm_json:
      return "json";
    case ElementFormat::omm_csv:
      return "csv";
    case ElementFormat::tle:
      break;
  }
  return "tle";
}

ElementRead read_omm_json(std::string_view text) { return JsonReader(text).read(); }

ElementRead read_omm_csv(std::string_view text) {
  ElementRead out;
  out.format = ElementFormat::omm_csv;
  CsvCutter rows(text);
  bool broken = false;
  std::optional<std::vector<std::string>> header;
  while ((header = rows.next(broken)) && blank_row(*header)) {
  }
  if (!header) {
    out.error = broken ? "broken CSV: unterminated quote" : "no CSV header line";
    return out;
  }
  // Names are trimmed here once, because find compares them exactly; values are trimmed by the
  // functions that read them.
  for (std::string& h : *header) h = std::string(trim_unicode_space(h));
  bool has_number = false;
  for (const std::string& h : *header) has_number = has_number || h == "NORAD_CAT_ID";
  if (!has_number) {
    out.error = "the CSV header names no NORAD_CAT_ID";
    return out;
  }
  std::size_t index = 0;
  Record record;
  while (auto row = rows.next(broken)) {
    if (blank_row(*row)) continue;
    // With a different number of fields no value can be matched to its keyword with certainty, so
    // the row is refused whole but still takes an index.
    if (row->size() != header->size()) {
      out.refused.push_back(RefusedRecord{index++,
                                          {},
                                          "the row has " + std::to_string(row->size()) +
                                              " fields, the header " +
                                              std::to_string(header->size())});
      continue;
    }
    record.clear();
    // Every CSV value is text, so an empty field reads as absent and a written "nan" is recognised
    // by names_non_finite.
    for (std::size_t k = 0; k < row->size(); ++k)
      record.push_back(Field{(*header)[k], Value{Value::Kind::text, std::move((*row)[k])}});
    take(out, index++, record);
  }
  // The row loop ends the same way at the end of the text and at an unclosed quote; only this flag
  // tells them apart. Such a quote swallows all rows after it, so the earlier ones are not kept as
  // if complete.
  if (broken) {
    out.entries.clear();
    out.refused.clear();
    out.error = "broken CSV: unterminated quote";
  }
  return out;
}

ElementRead read_element_text(std::string_view text) {
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  std::size_t i = 0;
  while (i < rest.size() &&
         (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n' || rest[i] == '\r'))
    ++i;
  // The readers get the original text and not the shortened view, since both skip the byte order
  // mark themselves.
  if (i < rest.size() && (rest[i] == '[' || rest[i] == '{')) return read_omm_json(text);
  // Without a line break find gives npos, and the length is still so large that substr takes
  // everything to the end.
  const std::string_view first_line = rest.substr(i, rest.find('\n', i) - i);
  if (first_line.find("NORAD_CAT_ID") != std::string_view::npos &&
      first_line.find(',') != std::string_view::npos)
    return read_omm_csv(text);
  ElementRead out;
  out.format = ElementFormat::tle;
  out.entries = parse_tle_text(text);
  return out;
}

std::string omm_epoch_text(UtcInstant instant) {
  using namespace std::chrono;
  // floor rounds towards the past, so an instant before 1970 still gets the right day and a time
  // of day that is not negative.
  const auto day = floor<days>(instant);
  const year_month_day ymd{sys_days{day}};
  const hh_mm_ss<nanoseconds> t{instant - day};
  const auto nanos = t.subseconds().count();
  std::array<char, 48> buf{};
  // Six decimals are written when they lose nothing and nine otherwise: 500,000,000 ns gives
  // ".500000" and 123,456,789 ns gives ".123456789".
  const bool whole_micro = nanos % 1000 == 0;
  const int n = std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%0*lld",
                              static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()), static_cast<int>(t.hours().count()),
                              static_cast<int>(t.minutes().count()),
                              static_cast<int>(t.seconds().count()), whole_micro ? 6 : 9,
                              static_cast<long long>(whole_micro ? nanos / 1000 : nanos));
  return std::string(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::optional<UtcInstant> read_omm_epoch(std::string_view s) {
  using namespace std::chrono;
  s = trim_unicode_space(s);
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.remove_suffix(1);
  // YYYY-MM-DDTHH:MM:SS
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') ||
      s[13] != ':' || s[16] != ':')
    return std::nullopt;
  // Demanding digits throughout keeps signs and spaces out of the fixed positions, so "+1" is no
  // month.
  const auto number = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    const std::string_view part = s.substr(at, len);
    if (!all_digits(part)) return std::nullopt;
    int v = 0;
    for (char c : part) v = v * 10 + (c - '0');
    return v;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2),
             mi = number(14, 2), sec = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !sec) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                           day{static_cast<unsigned>(*d)}};
  // ok() refuses days the month does not have, such as 30 February. A leap second written as 60 is
  // refused as well.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
  // An instant counts nanoseconds in 64 bits (1677-09-21 to 2262-04-11): a year outside whole
  // years of that range would wrap to another date instead of failing.
  if (*y < 1678 || *y > 2261) return std::nullopt;
  std::int64_t nanos = 0;
  if (s.size() > 19) {
    if (s[19] != '.') return std::nullopt;
    const std::string_view fraction = s.substr(20);
    if (fraction.empty() || fraction.size() > 9 || !all_digits(fraction)) return std::nullopt;
    for (char c : fraction) nanos = nanos * 10 + (c - '0');
    // Pads the fraction to nine digits: ".5" reads as 5 and is multiplied by ten eight times,
    // giving 500,000,000 ns.
    for (std::size_t k = fraction.size(); k < 9; ++k) nanos *= 10;
  }
  return UtcInstant{sys_days{ymd}} + hours{*h} + minutes{*mi} + seconds{*sec} + nanoseconds{nanos};
}

ElementRead read_element_records(std::string_view text, UtcInstant received) {
  ElementRead read = read_element_text(text);
  const UtcInstant latest = received + MAX_EPOCH_AHEAD;
  std::size_t index = 0;
  std::erase_if(read.entries, [&](const TleEntry& e) {
    const UtcInstant epoch = e.elements.epoch_utc;
    const std::size_t at = index++;
    // Both limits are inclusive. The test applies to TLE entries as well as to both OMM forms,
    // because it runs after whichever reader was chosen.
    if (epoch >= FIRST_SATELLITE_DAY && epoch <= latest) return false;
    read.refused.push_back(
        RefusedRecord{at, e.name.empty() ? std::to_string(e.elements.catalog_number) : e.name,
                      "EPOCH " + format_utc_z(epoch) + " is " +
                          (epoch < FIRST_SATELLITE_DAY ? "before the first satellite (1957-10-04)"
                                                       : "more than a day after the download")});
    return true;
  });
  return read;
}

}  // namespace orvane::core
