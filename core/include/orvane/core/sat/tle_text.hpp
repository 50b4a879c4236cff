#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/sat/element_set.hpp"

namespace orvane::core {

// One accepted element set with its trimmed name line.
struct TleEntry {
  std::string name;
  ElementSet elements;
  // The lists of the element service that hold it ("visual", "stations"...), in the order
  // asked; empty when it was read from text alone.
  std::vector<std::string> groups;

  bool operator==(const TleEntry&) const = default;
};

// Cuts three-line TLE text (name, line 1, line 2) into entries, in text order. Groups that
// do not read are dropped silently; the text never fails as a whole.
std::vector<TleEntry> parse_tle_text(std::string_view text);

}  // namespace orvane::core
