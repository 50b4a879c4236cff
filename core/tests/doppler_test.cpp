/*
 * Checks satellite range rate and the radio tuning derived from it. Element sets and observers go
 * through SatelliteTrack and satellite_range_rate, and the resulting rate goes into tune_link; the
 * results are compared with tabulated values. A second test derives the rate from ranges alone, so
 * it does not depend on the table. The remaining tests need no orbit: they check how a passband
 * pairs downlink with uplink, and which way each frequency is shifted.
 */
#include "orvane/core/sat/doppler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "element_fixtures.hpp"

namespace orvane::core {
namespace {

// Tolerances carry the unit of the value they are compared with, so a millimetre a second is
// written as 1e-6 km/s.
constexpr double one_mm_per_s_km_s = 1e-6;
constexpr double one_m_per_s_km_s = 1e-3;
constexpr double one_metre_km = 1e-3;
constexpr std::int64_t one_hz = 1;
// The nominal frequencies behind the tuned columns of the table; changing either one invalidates
// that column.
constexpr std::int64_t oracle_downlink_hz = 437'000'000;
constexpr std::int64_t oracle_uplink_hz = 145'900'000;

// From tools/doppler_oracle.py: python3-sgp4's TEME velocity, turned into the Earth-fixed frame
// less the Earth's rotation, at whole-second epoch + offset; the frequencies of a 437 MHz
// downlink and a 145.9 MHz uplink, rounded to the hertz.
struct OracleCase {
  const char* set;
  const char* place;
  double offset_days;
  double range_km;
  // Negative while the satellite approaches. The first row, at -3.8186 km/s, raises 437 MHz by
  // 437e6 · 3.8186 / 299792.458, about 5566 Hz, and lowers the uplink by about 1858 Hz.
  double range_rate_km_s;
  std::int64_t downlink_tune_hz;
  std::int64_t uplink_tune_hz;
};
const OracleCase oracle_cases[] = {
    {"iss", "atlanta", 0.0, 8246.27745795527, -3.8185971236217324, 437005566, 145898142},
    {"iss", "atlanta", 0.1234, 9771.808284281367, -0.6801184968287586, 437000991, 145899669},
    {"iss", "atlanta", 1.5, 10178.398969582764, -4.480019998681169, 437006530, 145897820},
    {"iss", "tromso", 0.0, 6139.768790579245, 2.4364969065850293, 436996448, 145901186},
    {"iss", "tromso", 0.1234, 4027.210182405655, 1.4845779104123162, 436997836, 145900723},
    {"iss", "tromso", 1.5, 12557.328820585448, -1.3060980338954713, 437001904, 145899364},
    {"iss", "quito", 0.0, 10678.250982852933, -3.5216098364320083, 437005133, 145898286},
    {"iss", "quito", 0.1234, 11792.63580137121, 0.312963984677863, 436999544, 145900152},
    {"iss", "quito", 1.5, 8958.271841203772, -4.093658312660034, 437005967, 145898008},
    {"molniya", "atlanta", 0.0, 11240.925980063015, 1.6925970293649493, 436997533, 145900824},
    {"molniya", "atlanta", 0.1234, 34409.212613149924, 1.3009101439773063, 436998104, 145900633},
    {"molniya", "atlanta", 1.5, 20983.711209096586, 2.8262907707232396, 436995880, 145901375},
    {"molniya", "tromso", 0.0, 17603.04041820135, 1.7889033796471516, 436997392, 145900871},
    {"molniya", "tromso", 0.1234, 36134.65939270565, 1.0651693574857533, 436998447, 145900518},
    {"molniya", "tromso", 1.5, 15353.668007611748, 1.8182893719460156, 436997350, 145900885},
    {"molniya", "quito", 0.0, 10446.005282813345, 3.032637574479977, 436995579, 145901476},
    {"molniya", "quito", 0.1234, 37268.692040822316, 1.3755861452642855, 436997995, 145900669},
    {"molniya", "quito", 1.5, 21670.98736363223, 3.5988445031115006, 436994754, 145901751},
    {"geosync", "atlanta", 0.0, 45312.31255290637, -0.012018197779575131, 437000018, 145899994},
    {"geosync", "atlanta", 0.1234, 45216.231906197936, -0.005280897346644695, 437000008, 145899997},
    {"geosync", "atlanta", 1.5, 45306.28840701766, 0.009836903058869452, 436999986, 145900005},
    {"geosync", "tromso", 0.0, 43876.504924040906, -0.02150076084251435, 437000031, 145899990},
    {"geosync", "tromso", 0.1234, 43688.862231283405, -0.011706446654095665, 437000017, 145899994},
    {"geosync", "tromso", 1.5, 44104.02500033826, 0.021550555979377675, 436999969, 145900010},
    {"geosync", "quito", 0.0, 46348.86431957702, 0.00409863786266811, 436999994, 145900002},
    {"geosync", "quito", 0.1234, 46406.74332763598, 0.00599855504484462, 436999991, 145900003},
    {"geosync", "quito", 1.5, 46314.331539016624, -0.006384084867957618, 437000009, 145899997},
};

// Any name other than the two listed falls through to the default observer, which is how the
// "atlanta" rows get theirs. Longitudes count positive to the east, so Quito's is negative.
Observer place(const std::string& name) {
  if (name == "tromso") return Observer{"Tromsø", 69.6492, 18.9553, 100.0};
  if (name == "quito") return Observer{"Quito", -0.1807, -78.4678, 2850.0};
  return default_observer();
}

// As with places, a name not matched here gets the fallback, in this case the ISS set.
ElementSet set_named(const std::string& name) {
  if (name == "molniya") return fixtures::molniya();
  if (name == "geosync") return fixtures::geosync();
  return fixtures::iss();
}

TEST(SatelliteRangeRate, MatchesTheOracle) {
  for (const OracleCase& c : oracle_cases) {
    SCOPED_TRACE(std::string(c.set) + " from " + c.place + " +" + std::to_string(c.offset_days));
    const ElementSet e = set_named(c.set);
    const Observer o = place(c.place);
    const auto track = SatelliteTrack::create(e, o);
    ASSERT_TRUE(track.has_value());
    // Offsets count from the epoch cut to a whole second, the same one passed to
    // satellite_range_rate below. Using a different epoch in either place would shift the
    // satellite along its orbit by the difference.
    const double jd = whole_second_epoch_jd(e) + c.offset_days;
    const auto rr =
        satellite_range_rate(track->propagator(), whole_second_epoch_jd(e), track->frame(), jd);
    ASSERT_TRUE(rr.has_value()) << rr.error().message;
    EXPECT_NEAR(rr->range_km, c.range_km, one_metre_km);
    EXPECT_NEAR(rr->range_rate_km_s, c.range_rate_km_s, one_mm_per_s_km_s);
    // The angles are the sky's own, bit for bit.
    const auto sky = track->alt_az(jd);
    ASSERT_TRUE(sky.has_value());
    EXPECT_EQ(rr->altitude_deg, sky->altitude_deg);
    EXPECT_EQ(rr->azimuth_deg, sky->azimuth_deg);

    const RadioLink link{.downlink_low_hz = oracle_downlink_hz, .uplink_low_hz = oracle_uplink_hz};
    const Tuning t = tune_link(link, std::nullopt, rr->range_rate_km_s);
    // Both values are dereferenced below, so the test must stop here if either is empty.
    ASSERT_TRUE(t.downlink_tune_hz && t.uplink_tune_hz);
    EXPECT_NEAR(*t.downlink_tune_hz, c.downlink_tune_hz, one_hz);
    EXPECT_NEAR(*t.uplink_tune_hz, c.uplink_tune_hz, one_hz);
    // The reported Doppler must be the difference of the two rounded frequencies, so that nominal
    // plus shift gives exactly the tuned value.
    EXPECT_EQ(*t.downlink_doppler_hz, *t.downlink_tune_hz - 437'000'000);
  }
}

TEST(SatelliteRangeRate, IsTheRateAtWhichTheRangeChanges) {
  // A central difference of the range over ±0.5 s: catches a rotation term of the wrong sign
  // (hundreds of metres a second at the ISS) that an oracle written the same way would share.
  // The instants are Julian dates, good to some 40 µs, hence the metre a second.
  const ElementSet e = fixtures::iss();
  const auto track = SatelliteTrack::create(e, default_observer());
  ASSERT_TRUE(track.has_value());
  const double epoch = whole_second_epoch_jd(e);
  // Half a second as a fraction of a day, because Julian dates count days.
  const double half_s_days = 0.5 / seconds_per_day;
  for (const double offset : {0.0, 0.0371, 0.25, 2.0}) {
    const double jd = epoch + offset;
    const auto before =
        satellite_range_rate(track->propagator(), epoch, track->frame(), jd - half_s_days);
    const auto after =
        satellite_range_rate(track->propagator(), epoch, track->frame(), jd + half_s_days);
    const auto now = satellite_range_rate(track->propagator(), epoch, track->frame(), jd);
    ASSERT_TRUE(before && after && now);
    // The two ranges lie one second apart, so their difference in kilometres is already the rate
    // in km/s and needs no division.
    EXPECT_NEAR(now->range_rate_km_s, after->range_km - before->range_km, one_m_per_s_km_s)
        << offset;
  }
}

TEST(RadioLink, TheUplinkFollowsTheDownlinkInsideThePassband) {
  // A 30 kHz linear transponder, 435.120-435.150 MHz up, 145.910-145.940 MHz down.
  const RadioLink normal{.downlink_low_hz = 145'910'000,
                         .downlink_high_hz = 145'940'000,
                         .uplink_low_hz = 435'120'000,
                         .uplink_high_hz = 435'150'000};
  RadioLink inverting = normal;
  inverting.invert = true;
  // Without its upper uplink edge the link must give the same answer as before, so the edge has to
  // come from the downlink's width: 435,120,000 + 30,000 = 435,150,000.
  RadioLink inverting_no_top = inverting;
  inverting_no_top.uplink_high_hz.reset();
  // With no upper edge a downlink is a single frequency, and choosing one even 1 Hz away is
  // refused.
  const RadioLink beacon{.downlink_low_hz = 145'900'000};
  const RadioLink fm{.downlink_low_hz = 437'800'000, .uplink_low_hz = 145'990'000};
  struct Case {
    const char* what;
    RadioLink link;
    // Empty means that nothing was chosen: a passband then uses its centre, and a single-frequency
    // link its only downlink.
    std::optional<std::int64_t> chosen_hz;
    std::optional<std::int64_t> downlink_hz;
    std::optional<std::int64_t> uplink_hz;
  };
  // Both edges belong to the passband and 1 Hz beyond either is outside. 145,912,345 lies 2,345 Hz
  // above the lower downlink edge, so a normal link answers 435,120,000 + 2,345 = 435,122,345,
  // while an inverting one counts down from the top: 435,150,000 - 2,345 = 435,147,655.
  const Case cases[] = {
      {"normal, the centre", normal, std::nullopt, 145'925'000, 435'135'000},
      {"normal, chosen", normal, 145'912'345, 145'912'345, 435'122'345},
      {"normal, the top edge", normal, 145'940'000, 145'940'000, 435'150'000},
      {"normal, above the passband", normal, 145'940'001, std::nullopt, std::nullopt},
      {"normal, below the passband", normal, 145'909'999, std::nullopt, std::nullopt},
      {"inverting, the bottom edge", inverting, 145'910'000, 145'910'000, 435'150'000},
      {"inverting, chosen", inverting, 145'912'345, 145'912'345, 435'147'655},
      {"inverting without a top", inverting_no_top, 145'912'345, 145'912'345, 435'147'655},
      {"a beacon", beacon, std::nullopt, 145'900'000, std::nullopt},
      {"a beacon, another frequency", beacon, 145'900'001, std::nullopt, std::nullopt},
      {"FM", fm, std::nullopt, 437'800'000, 145'990'000},
      {"no downlink", RadioLink{.uplink_low_hz = 145'990'000}, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto down = link_downlink_hz(c.link, c.chosen_hz);
    EXPECT_EQ(down, c.downlink_hz);
    // The uplink is derived from a downlink, so there is nothing to ask for when that is empty.
    if (down) {
      EXPECT_EQ(link_uplink_hz(c.link, *down), c.uplink_hz);
    }
  }
}

TEST(RadioLink, TuningTakesTheShiftOutBothWays) {
  // Approaching at 7 km/s: heard higher, sent lower, each by f·ṙ/c.
  const RadioLink fm{.downlink_low_hz = 437'800'000, .uplink_low_hz = 145'990'000};
  // A negative range rate means approach.
  const Tuning t = tune_link(fm, std::nullopt, -7.0);
  EXPECT_EQ(t.downlink_hz, 437'800'000);
  EXPECT_EQ(t.downlink_tune_hz, std::llround(437'800'000 * (1 + 7.0 / speed_of_light_km_s)));
  // 437,800,000 · 7 / 299792.458 is about 10,222.4, which rounds to 10,222.
  EXPECT_EQ(t.downlink_doppler_hz, 10'222);
  // Division, because the satellite hears the sent frequency multiplied by the same factor;
  // dividing first makes it arrive at 145,990,000.
  EXPECT_EQ(t.uplink_tune_hz, std::llround(145'990'000 / (1 + 7.0 / speed_of_light_km_s)));
  // A link with no downlink still gets its uplink tuned, and the downlink fields stay empty
  // instead of reading zero.
  const Tuning up_only = tune_link(RadioLink{.uplink_low_hz = 145'990'000}, std::nullopt, 7.0);
  EXPECT_FALSE(up_only.downlink_tune_hz);
  EXPECT_EQ(up_only.uplink_hz, 145'990'000);
  EXPECT_TRUE(up_only.uplink_tune_hz);
}

}  // namespace
}  // namespace orvane::core
