/*
 * Produces JSON text by appending to a string. The streaming writer emits straight away and works
 * out commas from one bit per open container, while the sorted object keeps its members as already
 * rendered text and replays them through a writer. Both share the same scalar formatters. Callers
 * must balance begin and end calls and write a key before each value in an object, as neither is
 * checked here.
 */
#include "json/writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

#include "orvane/core/text.hpp"

namespace orvane::json {
namespace {

// 0: copy as is; 1: escape; 2: start of a multi-byte (or ill-formed) UTF-8 sequence.
constexpr std::array<unsigned char, 256> byte_class = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  constexpr char hex[] = "0123456789abcdef";
  const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
  out.append(esc, 6);
}

// The shortest decimal digits that read back to `magnitude` (finite, > 0), as an integer
// significand and a power of ten. fmt's Dragonbox is several times faster than std::to_chars
// in libstdc++ 12, and a 60,000-star snapshot writes some 180,000 doubles twice.
struct Decimal {
  std::uint64_t significand;
  int exponent;
};
Decimal shortest_decimal(double magnitude) {
  const auto d = fmt::detail::dragonbox::to_decimal(magnitude);
  Decimal out{d.significand, d.exponent};
  // Drops trailing zeros so that the digit count reflects significant digits only: 1500 with
  // exponent -3 becomes 15 with exponent -1. A zero significand would loop for ever, which is why
  // zero is handled before the call.
  while (out.significand % 10 == 0) {
    out.significand /= 10;
    ++out.exponent;
  }
  return out;
}

}  // namespace

NumberText format_double(double value) {
  NumberText n;
  char* p = n.text;
  // JSON has no spelling for NaN or the infinities.
  if (!std::isfinite(value)) {
    p = std::copy_n("null", 4, p);
  } else if (value == 0.0) {
    // Negative zero compares equal to 0.0, so only signbit can keep its sign.
    p = std::signbit(value) ? std::copy_n("-0.0", 4, p) : std::copy_n("0.0", 3, p);
  } else {
    const Decimal d = shortest_decimal(std::fabs(value));
    char digits[24];
    const int count =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, d.significand).ptr - digits);
    // For 1234.5 the digits are 12345 with exponent -1, so point is -1 + 5 - 1 = 3.
    const int point = d.exponent + count - 1;  // power of ten of the first digit
    if (value < 0) *p++ = '-';
    // 1.5e-7 has digits 15 and point -7 and prints as "1.5e-7"; a single digit gets no dot, as in
    // "1e16".
    if (point < -5 || point >= 16) {  // below 1e-5 or from 1e16 on: d.ddde[-]x
      *p++ = digits[0];
      if (count > 1) {
        *p++ = '.';
        p = std::copy(digits + 1, digits + count, p);
      }
      *p++ = 'e';
      p = std::to_chars(p, n.text + sizeof n.text, point).ptr;
    } else if (point < 0) {  // 0.000ddd
      *p++ = '0';
      *p++ = '.';
      // 0.00025 has digits 25 and point -4, so three zeros go between the dot and the digits.
      p = std::fill_n(p, -point - 1, '0');
      p = std::copy(digits, digits + count, p);
    } else if (count <= point + 1) {  // ddd000.0
      // 1500 has digits 15 and point 3, so two zeros are added; the closing ".0" keeps whole
      // doubles distinct from integers in the text.
      p = std::copy(digits, digits + count, p);
      p = std::fill_n(p, point + 1 - count, '0');
      *p++ = '.';
      *p++ = '0';
    } else {  // ddd.ddd
      p = std::copy(digits, digits + point + 1, p);
      *p++ = '.';
      p = std::copy(digits + point + 1, digits + count, p);
    }
  }
  // The longest result is 24 characters (sign, 17 digits, dot and "e-308"), so the size fits an
  // unsigned char.
  n.size = static_cast<unsigned char>(p - n.text);
  return n;
}

void append_double(std::string& out, double value) { out += format_double(value).view(); }

void append_int(std::string& out, std::int64_t value) {
  // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_uint(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Copies text in runs: plain bytes and well-formed sequences only move i on, and the pending bytes
// from run to i are flushed when something has to be replaced, then once more at the end.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char cls = byte_class[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      // A length of 0 marks an ill-formed sequence. The loop then moves on only by the bad count,
      // which therefore has to be at least 1.
      const auto seq = orvane::core::decode_utf8(text.substr(i));
      if (seq.length != 0) {
        i += seq.length;
        continue;
      }
      out.append(text.data() + run, i - run);
      out += replacement_character;
      i += seq.bad;
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// Called before every key, value and opening bracket. In {"a":1,"b":2} the key "a" sets the
// container's bit, the value 1 only clears after_key_, and the key "b" finds the bit set and
// writes the comma.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  // Depth 1 uses bit 0 and depth 64 uses bit 63, hence the nesting limit.
  const std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
  if (has_element_ & bit) out_ += ',';
  has_element_ |= bit;
}

JsonWriter& JsonWriter::begin_object() {
  // Must come before the depth changes, so that the comma and the bit belong to the parent
  // container.
  separate();
  out_ += '{';
  ++depth_;
  assert(depth_ <= 64 && "JsonWriter nests at most 64 containers");
  // An earlier sibling at this depth may have left its bit set; uncleared, the second array in
  // [[1],[2]] would start with a comma.
  has_element_ &= ~(std::uint64_t{1} << (depth_ - 1));
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // The parent's bit was already set when this container opened, so closing needs no other
  // bookkeeping.
  --depth_;
  out_ += '}';
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  ++depth_;
  assert(depth_ <= 64 && "JsonWriter nests at most 64 containers");
  has_element_ &= ~(std::uint64_t{1} << (depth_ - 1));
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  --depth_;
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_string(out_, name);
  out_ += ':';
  // Makes the next separate() skip the comma, so the value follows its colon directly.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(double v) {
  separate();
  append_double(out_, v);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t v) {
  separate();
  append_int(out_, v);
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t v) {
  separate();
  append_uint(out_, v);
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view v) {
  separate();
  append_string(out_, v);
  return *this;
}

JsonWriter& JsonWriter::value(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

// Counts as one element and is copied unchecked, so the text must be exactly one complete JSON
// value.
JsonWriter& JsonWriter::raw(std::string_view json_text) {
  separate();
  out_ += json_text;
  return *this;
}

SortedObject& SortedObject::set_raw(std::string_view key, std::string json_text) {
  // The binary search relies on members_ staying sorted by key bytes ("B" before "a"). Setting an
  // existing key replaces its value, so no key appears twice.
  const auto it = std::ranges::lower_bound(members_, key, {},
                                           [](const auto& m) { return std::string_view(m.first); });
  if (it != members_.end() && it->first == key) {
    it->second = std::move(json_text);
  } else {
    members_.emplace(it, std::string(key), std::move(json_text));
  }
  return *this;
}

namespace {
// Lends the append functions an empty string, so that their output can be stored as a member's
// text.
template <class F>
std::string render(F&& f) {
  std::string text;
  f(text);
  return text;
}
}  // namespace

SortedObject& SortedObject::set(std::string_view key, double v) {
  return set_raw(key, render([&](std::string& s) { append_double(s, v); }));
}
SortedObject& SortedObject::set(std::string_view key, std::int64_t v) {
  return set_raw(key, render([&](std::string& s) { append_int(s, v); }));
}
SortedObject& SortedObject::set(std::string_view key, std::uint64_t v) {
  return set_raw(key, render([&](std::string& s) { append_uint(s, v); }));
}
SortedObject& SortedObject::set(std::string_view key, std::string_view v) {
  return set_raw(key, render([&](std::string& s) { append_string(s, v); }));
}
SortedObject& SortedObject::set(std::string_view key, bool v) {
  return set_raw(key, v ? "true" : "false");
}
SortedObject& SortedObject::set_null(std::string_view key) { return set_raw(key, "null"); }
SortedObject& SortedObject::set(std::string_view key, const SortedObject& v) {
  // Renders the nested object now; later changes to v do not show up here.
  return set_raw(key, v.to_string());
}

void SortedObject::write_to(JsonWriter& w) const {
  w.begin_object();
  // Keys are escaped on the way out, while values were rendered when set and must not be escaped
  // again.
  for (const auto& [k, v] : members_) w.key(k).raw(v);
  w.end_object();
}

std::string SortedObject::to_string() const {
  std::string out;
  JsonWriter w(out);
  write_to(w);
  return out;
}

}  // namespace orvane::json
