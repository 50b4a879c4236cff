#include "state_digest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/sgp4/propagator.hpp"
#include "verification_set.hpp"

namespace orvane::sgp4 {
namespace {

// name -> (sets, digest), as recorded in fixtures/state_digests.txt.
std::map<std::string, std::pair<std::size_t, std::uint64_t>> recorded() {
  std::ifstream in(verification::fixtures + "state_digests.txt");
  std::map<std::string, std::pair<std::size_t, std::uint64_t>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string name, hex;
    std::size_t sets = 0;
    row >> name >> sets >> hex;
    out[name] = {sets, std::stoull(hex, nullptr, 16)};
  }
  return out;
}

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Every state of the verification objects, at their scheduled times and generated ones, under
// both gravity models, bit for bit as recorded.
TEST(StateDigest, VerificationSetStatesAreUnchanged) {
  const auto expected = recorded();
  const auto objects = verification::read_test_objects();
  for (const auto& [name, gravity] :
       {std::pair{"verification_wgs72", &wgs72}, std::pair{"verification_wgs84", &wgs84}}) {
    digest::SplitMix64 r(digest::verification_seed);
    digest::Digest d;
    for (const auto& o : objects) {
      digest::add_sample<Propagator>(d, o.elements, *gravity,
                                     digest::with_generated_minutes(verification::schedule(o), r));
    }
    ASSERT_TRUE(expected.contains(name)) << name;
    EXPECT_EQ(expected.at(name).first, objects.size());
    EXPECT_EQ(hex(d.value()), hex(expected.at(name).second)) << name;
  }
}

// 20,000 generated element sets per family, each at 13 to 17 instants: near earth with either
// drag, deep space, both resonances, and inputs that fail at creation or on the way.
TEST(StateDigest, GeneratedPopulationStatesAreUnchanged) {
  const auto expected = recorded();
  for (const digest::Family f : digest::families) {
    const std::string name(digest::name(f));
    SCOPED_TRACE(name);
    digest::Digest d;
    const auto samples = digest::population(f, digest::recorded_count);
    for (const auto& s : samples)
      digest::add_sample<Propagator>(d, digest::to_elements<Elements>(s.in), wgs84, s.minutes);
    ASSERT_TRUE(expected.contains(name));
    EXPECT_EQ(expected.at(name).first, samples.size());
    EXPECT_EQ(hex(d.value()), hex(expected.at(name).second));
  }
}

// Copies of one resonant propagator share its stored steps. Threads asking for instants on both
// sides of the epoch at once, some filling steps while others read them, get what a propagator
// of their own gives.
TEST(StateDigest, ThreadsSharingStepsGetTheStatesOfTheirOwnPropagator) {
  std::vector<Elements> resonant;
  for (const digest::Family f : {digest::Family::half_day, digest::Family::synchronous}) {
    for (const auto& s : digest::population(f, 40)) {
      const Elements e = digest::to_elements<Elements>(s.in);
      const auto p = Propagator::create(e, wgs84);
      if (p && p->is_resonant()) resonant.push_back(e);
    }
  }
  ASSERT_GE(resonant.size(), 40u);

  constexpr int threads = 6;
  auto minutes_of = [](int thread) {
    std::vector<double> m;
    const double sign = thread % 2 == 0 ? 1.0 : -1.0;
    for (int i = 0; i < 300; ++i) m.push_back(sign * (i * 997.0 + thread * 131.0));
    return m;
  };
  auto answers = [&](const Propagator& p, int thread) {
    std::vector<std::uint64_t> out;
    for (double t : minutes_of(thread)) {
      digest::Digest d;
      digest::add_result(d, p.propagate(t));
      out.push_back(d.value());
    }
    return out;
  };

  std::vector<Propagator> shared;
  for (const Elements& e : resonant) shared.push_back(*Propagator::create(e, wgs84));
  std::vector<std::vector<std::vector<std::uint64_t>>> concurrent(threads);
  std::vector<std::thread> pool;
  for (int th = 0; th < threads; ++th) {
    pool.emplace_back([&, th] {
      for (const Propagator& p : shared) {
        const Propagator copy = p;  // shares the steps with every other thread's copy
        concurrent[th].push_back(answers(copy, th));
      }
    });
  }
  for (auto& t : pool) t.join();

  for (int th = 0; th < threads; ++th) {
    for (std::size_t i = 0; i < resonant.size(); ++i) {
      const Propagator own = *Propagator::create(resonant[i], wgs84);
      EXPECT_EQ(concurrent[th][i], answers(own, th)) << "thread " << th << ", set " << i;
    }
  }
}

}  // namespace
}  // namespace orvane::sgp4
