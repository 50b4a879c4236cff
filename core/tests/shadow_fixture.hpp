/*
 * Loads a text fixture of shadow entries and exits into groups that tests can compare against.
 * Line order carries the grouping, because a crossing joins the group opened by the latest "set"
 * line.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::core::fixtures {

struct Crossing {
  bool entry;
  double jd;
};

struct CrossingSet {
  std::string name;
  double start_jd = 0.0;
  double days = 0.0;
  std::vector<Crossing> crossings;
};

// Earth-shadow entries and exits computed by tools/shadow_oracle.py.
inline std::vector<CrossingSet> read_shadow_crossings() {
  std::ifstream in(ORVANE_SOURCE_DIR "/core/tests/fixtures/shadow_crossings.txt");
  // EXPECT is used because ASSERT needs a function returning void. A missing file therefore
  // records a failure and yields an empty vector.
  EXPECT_TRUE(in) << "fixture missing";
  std::vector<CrossingSet> sets;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "set") {
      sets.emplace_back();
      fields >> sets.back().name >> sets.back().start_jd >> sets.back().days;
    } else {
      Crossing c{word == "entry", 0.0};
      fields >> c.jd;
      EXPECT_TRUE(word == "entry" || word == "exit") << line;
      EXPECT_FALSE(sets.empty()) << line;
      // A crossing before the first set is reported and dropped, since back() on an empty vector
      // is undefined.
      if (!sets.empty()) sets.back().crossings.push_back(c);
    }
  }
  return sets;
}

}  // namespace orvane::core::fixtures
