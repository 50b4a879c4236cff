// The radio and tracking endpoints through the real in-process server: a satellite from a local
// elements file whose epoch is now, the station's devices off (the tracking with the real
// daemons is station_test.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "orvane/core/sat/doppler.hpp"
#include "orvane/core/sat/omm.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

using Json = nlohmann::json;
using http::field;
using http::verb;

// "2027-01-04T18:00:00Z" of now and `ahead_s` seconds later.
std::string utc_in(int ahead_s) {
  return core::format_utc_z(core::utc_now() + std::chrono::seconds(ahead_s));
}
// Drops the trailing Z and adds a zero fraction, so "2027-01-04T18:00:00Z" becomes
// "2027-01-04T18:00:00.000000", the form the EPOCH member gets below.
std::string now_epoch() { return utc_in(0).substr(0, 19) + ".000000"; }

// Gives each test its own server over a freshly written one-satellite file. The epoch is taken in
// SetUp, so the elements are only moments old when a test asks for a position.
class RadioEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side from overwriting each other's file;
    // tests within one process reuse the name in turn.
    file_ = std::filesystem::temp_directory_path() /
            ("orvane-radio-" + std::to_string(::getpid()) + ".json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the server is built.
    std::ofstream(file_) << R"([{"OBJECT_NAME":"TEST LEO","OBJECT_ID":"2027-001A","EPOCH":")"
                         << now_epoch()
                         << R"(","MEAN_MOTION":15.5,"ECCENTRICITY":0.0005,"INCLINATION":51.6,)"
                            R"("RA_OF_ASC_NODE":10,"ARG_OF_PERICENTER":0,"MEAN_ANOMALY":30,)"
                            R"("EPHEMERIS_TYPE":0,"CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":99002,)"
                            R"("ELEMENT_SET_NO":999,"REV_AT_EPOCH":1,"BSTAR":0,)"
                            R"("MEAN_MOTION_DOT":0,"MEAN_MOTION_DDOT":0}])";
    ::setenv("ORVANE_ELEMENTS_FILE", file_.c_str(), 1);
    ::setenv("ORVANE_TRANSMITTER_SERVICE_BASE", "http://127.0.0.1:9", 1);
    // Built only after both variables are set, so that whatever it reads from the environment at
    // startup is already there, and setenv does not run beside the server's threads.
    backend_ = std::make_unique<TestBackend>();
    // Asks until the satellite can be found, with at most 200 pauses of 20 ms, about 4 s. Running
    // out is not reported here; the test's own checks then fail.
    for (int i = 0; i < 200 && backend_->get("/api/v1/radio/99002").status != 200; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void TearDown() override {
    // The server goes first, while its variable and file still exist.
    backend_.reset();
    ::unsetenv("ORVANE_ELEMENTS_FILE");
    std::filesystem::remove(file_);
  }
  Reply put(std::string_view target, std::string body) {
    return backend_->request(verb::put, target, std::move(body),
                             {{field::content_type, "application/json"}});
  }
  std::filesystem::path file_;
  // A pointer, so that SetUp can delay construction until the environment is ready and TearDown
  // can end the server before the file is removed.
  std::unique_ptr<TestBackend> backend_;
};

TEST_F(RadioEndpoints, TheRadioAnswerCarriesTheUsersTransmittersTunedForDoppler) {
  const std::string station =
      R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,)"
      R"("satellites":[],"minutes_before":5,"visible_only":false},"station":{"transmitters":[)"
      R"({"description":"FM","downlink_hz":437800000,"uplink_hz":145990000,"mode":"FM"},)"
      R"({"description":"uplink only","uplink_hz":145990000}]}})";
  // The transmitters checked below come from these settings, so a refused save must end the test
  // here.
  ASSERT_EQ(put("/api/v1/settings", station).status, 200u);
  const Reply r = backend_->get("/api/v1/radio/TEST%20LEO");
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json j = Json::parse(r.body);
  // Compared as raw text because a parsed Json object sorts its keys and would lose the order of
  // the members. The expected prefix is exactly 36 characters.
  EXPECT_EQ(r.body.substr(0, 36), R"({"name":"TEST LEO","norad_id":99002,)");
  const Json& fm = j["transmitters"][0];
  const double rate = j["range_rate_km_s"].get<double>();
  EXPECT_EQ(fm["uuid"], "user-1");
  // A positive rate means the satellite is receding. At 7 km/s the 437.8 MHz downlink is received
  // about 10,222 Hz low, so the receiver tunes down by that much.
  EXPECT_NEAR(fm["downlink_tune_hz"].get<double>(), 437'800'000 * (1 - rate / 299792.458), 1.0);
  // Divided rather than multiplied: the station must send high for the satellite to hear the
  // nominal frequency. At 7 km/s that is about 3,409 Hz above 145.99 MHz.
  EXPECT_NEAR(fm["uplink_tune_hz"].get<double>(), 145'990'000 / (1 - rate / 299792.458), 1.0);
  EXPECT_EQ(fm["downlink_doppler_hz"].get<std::int64_t>(),
            fm["downlink_tune_hz"].get<std::int64_t>() - 437'800'000);
  // With no downlink saved, the three downlink members must be present as null or read as such,
  // while the uplink is still tuned.
  const Json& up = j["transmitters"][1];
  EXPECT_TRUE(up["downlink_hz"].is_null() && up["downlink_tune_hz"].is_null() &&
              up["downlink_doppler_hz"].is_null());
  EXPECT_FALSE(up["uplink_tune_hz"].is_null());
  // At a chosen instant; the range rate is the rate at which the range changes there.
  const auto at = core::utc_now() + std::chrono::seconds(60);
  const std::string first = core::format_utc_z(at);
  const std::string second = core::format_utc_z(at + std::chrono::seconds(1));
  const Json a = Json::parse(backend_->get("/api/v1/radio/99002?utc=" + first).body);
  const Json b = Json::parse(backend_->get("/api/v1/radio/99002?utc=" + second).body);
  ASSERT_TRUE(a.contains("range_km") && b.contains("range_km")) << a.dump() << b.dump();
  EXPECT_EQ(a["utc"], first);
  const double ten_m_per_s_km_s = 0.01;
  // Over one second the change of range in km equals the mean rate in km/s, so the two compare
  // directly: rates of 6.4 and 6.6 call for a change of 6.5 km, within 0.01.
  EXPECT_NEAR(b["range_km"].get<double>() - a["range_km"].get<double>(),
              (a["range_rate_km_s"].get<double>() + b["range_rate_km_s"].get<double>()) / 2,
              ten_m_per_s_km_s);
}

TEST_F(RadioEndpoints, BadRequestsGetAReason) {
  // Each PUT row needs a body, since the loop builds a std::string from it and a null pointer
  // there would be undefined behaviour.
  const struct {
    verb method;
    const char* target;
    const char* body;  // nullptr: none
    unsigned status;
    const char* says;
  } cases[] = {
      {verb::get, "/api/v1/radio/no%20such%20satellite", nullptr, 404, "not found"},
      {verb::get, "/api/v1/radio/99002?utc=yesterday", nullptr, 400, "utc"},
      {verb::get, "/api/v1/radio/99002?utc=2000-01-01T00:00:00Z", nullptr, 400, "utc"},
      {verb::put, "/api/v1/track", "{", 400, "not valid JSON"},
      {verb::put, "/api/v1/track", "[]", 400, "must be a JSON object"},
      {verb::put, "/api/v1/track", "{}", 400, "missing member \"name\""},
      {verb::put, "/api/v1/track", R"({"name":5})", 400, "\"name\" must be"},
      {verb::put, "/api/v1/track", R"({"name":"99002","speed":1})", 400,
       "unknown member \"speed\""},
      {verb::put, "/api/v1/track", R"({"name":"99002","downlink_hz":145900000})", 400,
       "needs a \"transmitter_uuid\""},
      {verb::put, "/api/v1/track", R"({"name":"99002","transmitter_uuid":"user-9"})", 400,
       "no transmitter \"user-9\" for TEST LEO"},
      {verb::put, "/api/v1/track",
       R"({"name":"99002","transmitter_uuid":"user-1","downlink_hz":1.5})", 400,
       "\"downlink_hz\" must be a whole number"},
      {verb::put, "/api/v1/track", R"({"name":"nothing like it"})", 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + (c.body ? c.body : ""));
    const Reply r = c.method == verb::put ? put(c.target, c.body) : backend_->get(c.target);
    EXPECT_EQ(r.status, c.status) << r.body;
    // Looks for a fragment, so the rest of the message may be reworded freely.
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
  }
  // Sent without the put helper, which would label it JSON. The same body names a loaded
  // satellite, so the content type alone accounts for the 415.
  const Reply plain = backend_->request(verb::put, "/api/v1/track", R"({"name":"99002"})",
                                        {{field::content_type, "text/plain"}});
  EXPECT_EQ(plain.status, 415u);
  // Nothing of that started anything.
  EXPECT_EQ(Json::parse(backend_->get("/api/v1/track").body)["state"], "idle");
}

TEST_F(RadioEndpoints, TrackingStartsAndStopsWithTheDevicesOff) {
  // Compared as whole text, so member order and each null count. The same string is expected again
  // after the stop, which shows that nothing of the tracking is left behind.
  const std::string idle =
      R"({"state":"idle","name":null,"norad_id":null,"transmitter_uuid":null,"downlink_hz":null,)"
      R"("next_aos_utc":null,"next_los_utc":null,"pass_way":null,"notice":null,)"
      R"("azimuth_deg":null,"altitude_deg":null,"downlink_tune_hz":null,"uplink_tune_hz":null,)"
      R"("rotator":{"enabled":false,"connected":false,"last_command":null,"last_error":null,)"
      R"("azimuth_deg":null,"elevation_deg":null},"rig":{"enabled":false,"connected":false,)"
      R"("last_command":null,"last_error":null,"frequency_hz":null}})";
  EXPECT_EQ(backend_->get("/api/v1/track").body, idle);
  // A null transmitter is accepted and means that none is chosen.
  const Reply started = put("/api/v1/track", R"({"name":"99002","transmitter_uuid":null})");
  ASSERT_EQ(started.status, 200u) << started.body;
  EXPECT_EQ(Json::parse(started.body)["name"], "TEST LEO");
  Json status;
  // The first position may come after the PUT has been answered, so this polls with up to 100
  // pauses of 50 ms, about 5 s. The last status read is kept for the checks below.
  for (int i = 0; i < 100; ++i) {
    status = Json::parse(backend_->get("/api/v1/track").body);
    if (!status["azimuth_deg"].is_null()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Both states are accepted, because the satellite's place in the sky depends on when the test
  // runs.
  EXPECT_TRUE(status["state"] == "tracking" || status["state"] == "waiting") << status.dump();
  EXPECT_FALSE(status["azimuth_deg"].is_null()) << status.dump();
  EXPECT_FALSE(status["next_aos_utc"].is_null()) << status.dump();  // a LEO rises within 2 days
  EXPECT_FALSE(status["rotator"]["connected"].get<bool>());
  const Reply stopped = backend_->request(verb::delete_, "/api/v1/track");
  EXPECT_EQ(stopped.status, 200u);
  EXPECT_EQ(stopped.body, idle);
}

}  // namespace
}  // namespace orvane::app::testing
