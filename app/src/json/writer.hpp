#pragma once

// Compact JSON text, appended into one std::string.
//
// The wire format is fixed to the byte: members come out in the order they are written,
// there is no white space, and every double carries a fraction or an exponent (320.0,
// -8.751372895401922e-15, 1e16); NaN and the infinities become null.
//
// Two ways to write an object:
//   - JsonWriter, member by member. Records sent in field order use it directly; the
//     "sorted" forms are written with it too, by emitting the keys in ascending byte order
//     (what the hot snapshot paths do — no intermediate document, no allocation per value).
//   - SortedObject, a small generic object that keeps its members ordered by key whatever
//     order they are added in. For the little bodies built from a handful of values (health,
//     refresh, errors). Slower: each member is rendered into its own string.
//
// Big documents: reserve the string first (the previous snapshot's length plus a little).
// Growing a multi-megabyte string by doubling touches fresh pages at every step and costs
// more than writing the JSON itself (see bench/json_bench.cpp).
//
// Strings: quotes, backslashes and control characters are escaped (\n, \t, ... or \u00XX);
// valid UTF-8 is copied unchanged. Each ill-formed UTF-8 sequence is replaced by U+FFFD, so
// the output is always valid UTF-8 and valid JSON, whatever bytes came in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::json {

// The number and string rules on their own, for callers that build text by hand.
void append_double(std::string& out, double value);
void append_int(std::string& out, std::int64_t value);
void append_uint(std::string& out, std::uint64_t value);
void append_string(std::string& out, std::string_view text);

// A double already turned into its JSON text, for documents that write the same value twice
// (a snapshot's two key orders): format once, append twice.
struct NumberText {
  char text[32];
  unsigned char size = 0;
  std::string_view view() const { return {text, size}; }
};
NumberText format_double(double value);

class JsonWriter {
 public:
  // Appends to `out`; the writer does not own the string.
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& value(double v);
  JsonWriter& value(std::int64_t v);
  JsonWriter& value(std::uint64_t v);
  JsonWriter& value(int v) { return value(static_cast<std::int64_t>(v)); }
  JsonWriter& value(unsigned v) { return value(static_cast<std::uint64_t>(v)); }
  JsonWriter& value(std::string_view v);
  JsonWriter& value(const char* v) { return value(std::string_view(v)); }
  JsonWriter& value(const std::string& v) { return value(std::string_view(v)); }
  JsonWriter& value(bool v);
  JsonWriter& value(const NumberText& v) { return raw(v.view()); }
  JsonWriter& null();
  template <class T>
  JsonWriter& value(const std::optional<T>& v) {
    return v ? value(*v) : null();
  }
  // Already-serialised JSON text, copied verbatim as one value.
  JsonWriter& raw(std::string_view json_text);

  // key(name).value(v) in one call.
  template <class T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  std::string& out() { return out_; }

 private:
  void separate();

  std::string& out_;
  // One bit per open container: set once it holds an element, so the next one needs a comma.
  std::uint64_t has_element_ = 0;
  int depth_ = 0;
  bool after_key_ = false;
};

// A generic JSON object whose members come out sorted by key (byte order), however they were
// added. Adding a key twice keeps the last value.
class SortedObject {
 public:
  SortedObject& set(std::string_view key, double v);
  SortedObject& set(std::string_view key, std::int64_t v);
  SortedObject& set(std::string_view key, std::uint64_t v);
  SortedObject& set(std::string_view key, int v) { return set(key, static_cast<std::int64_t>(v)); }
  SortedObject& set(std::string_view key, std::string_view v);
  SortedObject& set(std::string_view key, const char* v) { return set(key, std::string_view(v)); }
  SortedObject& set(std::string_view key, const std::string& v) {
    return set(key, std::string_view(v));
  }
  SortedObject& set(std::string_view key, bool v);
  SortedObject& set_null(std::string_view key);
  SortedObject& set(std::string_view key, const SortedObject& v);
  // Already-serialised JSON text (an array, say) as the member's value.
  SortedObject& set_raw(std::string_view key, std::string json_text);

  void write_to(JsonWriter& w) const;
  std::string to_string() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;  // kept sorted by key
};

}  // namespace orvane::json
