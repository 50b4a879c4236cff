#pragma once

// Reading the query of an API request: the fields an endpoint knows, each at most once, each
// value through its own reader; and the satellite a request names. Every refusal is a 400
// with a reason the client can act on.

#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "http/url.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

// A 400 with `reason`.
HttpError bad_query(std::string reason);

// The decoded pairs of a raw query; an undecodable one is a 400 with the reason.
std::expected<QueryPairs, HttpError> read_query(std::string_view raw_query);

// One field an endpoint reads: its key, and what to do with its value, which returns the
// reason to refuse it (the key is put in front) or nothing.
struct QueryField {
  std::string_view key;
  std::function<std::optional<std::string>(std::string_view value)> read;
};

// Goes through `pairs` in order and hands the value of every pair whose key is one of
// `fields` to that field's reader. A field given twice, or a value its reader refuses, is a
// 400: "invalid query string: duplicate field `KEY`" or "invalid query string: `KEY` must
// ...", whichever comes first. Keys not among `fields` are ignored.
std::expected<void, HttpError> read_query_fields(const QueryPairs& pairs,
                                                 std::initializer_list<QueryField> fields);

// A field read as a finite decimal number (read_query_number) into `out`; anything else,
// infinities and NaN included (and values too large for a double, which read as infinite),
// is refused.
QueryField number_field(std::string_view key, std::optional<double>& out);

// A field read as a flag into `out`: "true" or "1" are true, "false" or "0" false; any other
// value is refused.
QueryField flag_field(std::string_view key, bool& out);

// A list's `limit`: a field read as a whole number (read_query_number without a fraction; "1e3"
// is a whole number) into `out`, clamped into [1, `max`] by list_limit below.
QueryField limit_field(std::optional<double>& out);

// The limit a list is cut at: `asked` (as limit_field read it) clamped into [1, `max`], or
// `fallback` when none was asked.
std::size_t list_limit(std::optional<double> asked, std::size_t fallback, std::size_t max);

// A field whose text is kept as it came, in `out`; `out` refers into `pairs`.
QueryField text_field(std::string_view key, std::optional<std::string_view>& out);

// A query value read as a decimal number: an optional sign, digits with an optional
// fraction, an optional exponent ("-1.5e3", ".5", "7."), or "inf", "infinity", "nan" in any
// case. Nothing else, not even surrounding spaces. Too large a value reads as an infinity,
// too small a one as zero.
std::optional<double> read_query_number(std::string_view text);

// The satellite a per-satellite request names. A request of digits only is a catalogue
// number and nothing else ("1001" must not find STARLINK-1001); any other request finds the
// first entry in list order whose name contains it once both are lower-cased with the full
// Unicode mapping. nullptr when none does, and for an empty or blank request (which every
// name would contain).
const core::TleEntry* find_satellite(std::span<const core::TleEntry> entries,
                                     std::string_view name);

// The same for a route: the entry, or the answer that refuses the request (400 for an empty or
// blank name, 404 when no satellite matches).
std::expected<const core::TleEntry*, Response> named_satellite(
    std::span<const core::TleEntry> entries, std::string_view name);

}  // namespace orvane::app
