/*
 * Turns an instant and an observer into the JSON almanac of a night. answer_night reads the query
 * in the coroutine and hands the rest to the compute pool, where night_response converts the
 * instant, runs the almanac and passes the result to night_json. Instants the conversion or the
 * almanac refuses become 400 answers before any of the body is written.
 */
#include "api/night.hpp"

#include <cmath>
#include <optional>

#include "api/wire.hpp"
#include "json/writer.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::app {
namespace {

// Julian dates count in days, so the half second is expressed as a fraction of a day.
constexpr double half_second_days = 0.5 / core::seconds_per_day;

// format_utc_seconds cuts to the second below; an event found to a second reads best rounded.
std::optional<std::string> instant(const std::optional<double>& jd) {
  if (!jd) return std::nullopt;
  // Adding half a second before the cut gives rounding: 12.7 s becomes 13.2 and is cut to 13,
  // while 12.3 becomes 12.8 and is cut to 12.
  return core::format_utc_seconds(*jd + half_second_days);
}

}  // namespace

std::string night_json(const core::Night& n, const core::Observer& observer, UtcInstant at) {
  std::string out;
  out.reserve(1400);
  json::JsonWriter w(out);
  w.begin_object();
  w.member("astronomical_dawn_utc", instant(n.astronomical_dawn_jd));
  w.member("astronomical_dusk_utc", instant(n.astronomical_dusk_jd));
  w.member("civil_dawn_utc", instant(n.civil_dawn_jd));
  w.member("civil_dusk_utc", instant(n.civil_dusk_jd));
  w.member("darkest", core::darkness_name(n.darkest));
  w.member("kind", core::night_kind_name(n.kind));
  w.member("latitude_deg", observer.latitude_deg);
  w.member("longitude_deg", observer.longitude_deg);
  // The last argument is the number of steps per unit, so 0.98765 is written as 0.988; the 10.0
  // used for the Sun's altitude keeps tenths.
  w.member("moon_illuminated_fraction", round_to(n.moon_illuminated_fraction, 1000.0));
  w.member("moon_phase", core::moon_phase_name(n.moon_phase));
  w.member("moonrise_utc", instant(n.moonrise_jd));
  w.member("moonset_utc", instant(n.moonset_jd));
  w.member("nautical_dawn_utc", instant(n.nautical_dawn_jd));
  w.member("nautical_dusk_utc", instant(n.nautical_dusk_jd));
  w.member("observer", observer.name);
  w.key("planets").begin_array();
  for (const core::NightPlanet& p : n.planets) {
    w.begin_object()
        .member("body", core::body_name(p.body))
        .member("rise_utc", instant(p.rise_jd))
        .member("set_utc", instant(p.set_jd))
        .member("up_at_dusk", p.up_at_dusk)
        .end_object();
  }
  w.end_array();
  w.member("sun_lowest_altitude_deg", round_to(n.sun_lowest_altitude_deg, 10.0));
  // Unlike the other events this one has no null form: the dereference requires a lowest instant
  // to be there.
  w.member("sun_lowest_utc", *instant(n.sun_lowest_jd));
  w.member("sunrise_utc", instant(n.sunrise_jd));
  w.member("sunset_utc", instant(n.sunset_jd));
  w.member("utc", core::format_timestamp_utc(at));
  w.end_object();
  return out;
}

Response night_response(UtcInstant at, const core::Observer& observer) {
  const auto jd = core::julian_date_of(at);
  if (!jd) {
    return error_response(
        {http::status::bad_request, "`utc` lies before 1970, where no night is computed"});
  }
  const auto night = core::night_almanac(observer, *jd);
  if (!night) {
    return error_response(
        {http::status::bad_request,
         std::string("no night is computed for `utc`: ") + std::string(night.error().message)});
  }
  return json_response(night_json(*night, observer, at));
}

net::awaitable<Response> answer_night(const Request& request, const core::Observer& observer,
                                      const UtcClock& clock, ComputePool& pool) {
  const auto at = read_utc_query(request.query, clock(), UtcParam::optional);
  if (!at) co_return error_response(at.error());
  // The work as a named local: see the g++ 12 note.
  auto work = [&] { return night_response(*at, observer); };
  // The job holds references to `at`, in this coroutine's frame, and to the caller's observer.
  // Both must stay alive until the await finishes, which get_night ensures by keeping its loaded
  // observer across its own co_await.
  Response answer = co_await respond_on_compute(pool, std::move(work));
  co_return answer;
}

}  // namespace orvane::app
