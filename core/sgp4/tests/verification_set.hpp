#pragma once

// The standard verification set's element sets and the times its reference harness asks for,
// read the way that harness reads them.

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/sgp4/propagator.hpp"

namespace orvane::sgp4::verification {

inline const std::string fixtures = ORVANE_SOURCE_DIR "/core/sgp4/tests/fixtures/";

struct TestObject {
  int number = 0;
  Elements elements;
  double start = 0, stop = 0, step = 0;
};

inline double field(const std::string& line, int first, int last) {
  return std::stod(line.substr(first - 1, last - first + 1));
}

// "-11606-4" style: signed mantissa with an assumed leading point, then the exponent.
inline double assumed_point(const std::string& mantissa, const std::string& exponent) {
  std::string m = mantissa;
  std::string sign;
  m.erase(0, m.find_first_not_of(' '));
  if (!m.empty() && (m[0] == '-' || m[0] == '+')) sign = m.substr(0, 1), m.erase(0, 1);
  return std::stod(sign + "0." + m + "e" + exponent);
}

// Julian date of 0h on 1 January minus one day ("January 0") of a Gregorian year.
inline double jd_january_0(int year) {
  const int y = year - 1;
  return 1721424.5 + 365.0 * y + y / 4 - y / 100 + y / 400;
}

// The element fields are read the way the reference harness reads them, so that its
// conversions (not ours) decide the inputs: the comparison is of the model alone.
inline std::vector<TestObject> read_test_objects() {
  std::ifstream in(fixtures + "SGP4-VER.TLE");
  std::vector<TestObject> objects;
  std::string line, line1;
  while (std::getline(in, line)) {
    if (line.starts_with("1 ")) line1 = line;
    if (!line.starts_with("2 ")) continue;
    TestObject o;
    o.number = std::stoi(line.substr(2, 5));
    const int yy = std::stoi(line1.substr(18, 2));
    const double day = field(line1, 21, 32);
    const double whole_day = std::floor(day);
    Elements& e = o.elements;
    e.epoch_jd = jd_january_0(yy < 57 ? 2000 + yy : 1900 + yy) + whole_day;
    e.epoch_jd_fraction = day - whole_day;
    e.bstar = assumed_point(line1.substr(53, 6), line1.substr(59, 2));
    const double deg2rad = std::numbers::pi / 180.0;
    e.inclination_rad = field(line, 9, 16) * deg2rad;
    e.right_ascension_rad = field(line, 18, 25) * deg2rad;
    e.eccentricity = std::stod("0." + line.substr(26, 7));
    e.argument_of_perigee_rad = field(line, 35, 42) * deg2rad;
    e.mean_anomaly_rad = field(line, 44, 51) * deg2rad;
    e.mean_motion_rad_per_min = field(line, 53, 63) / (1440.0 / (2.0 * std::numbers::pi));
    std::istringstream rest(line.substr(69));
    rest >> o.start >> o.stop >> o.step;
    objects.push_back(o);
  }
  return objects;
}

// The times the reference harness asks for: the epoch, then start, start + step, ... and
// the stop time itself when the steps miss it.
inline std::vector<double> schedule(const TestObject& o) {
  std::vector<double> times{0.0};
  double t = o.start;
  if (std::fabs(t) > 1e-8) t -= o.step;
  while (t < o.stop) {
    t += o.step;
    if (t > o.stop) t = o.stop;
    times.push_back(t);
  }
  return times;
}

}  // namespace orvane::sgp4::verification
