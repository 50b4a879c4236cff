#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "orvane/core/time.hpp"

namespace orvane::core {

// The seven solar-system bodies. The ordinals fix the order of every listing and index the
// planet element table; the names are the exact strings the page receives.
enum class Body : int {
  sun = 0,
  moon = 1,
  mercury = 2,
  venus = 3,
  mars = 4,
  jupiter = 5,
  saturn = 6
};

inline constexpr std::size_t body_count = 7;

inline constexpr std::array<Body, body_count> all_bodies{
    Body::sun, Body::moon, Body::mercury, Body::venus, Body::mars, Body::jupiter, Body::saturn};

inline constexpr std::array<std::string_view, body_count> body_names{
    "Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn"};

constexpr std::string_view body_name(Body body) {
  return body_names[static_cast<std::size_t>(body)];
}

// Exact, case-sensitive inverse of body_name.
constexpr std::optional<Body> body_from_name(std::string_view name) {
  for (Body b : all_bodies) {
    if (body_name(b) == name) return b;
  }
  return std::nullopt;
}

struct Equatorial {
  double ra_deg = 0.0;  // 0 <= ra < 360
  double dec_deg = 0.0;
};

struct Ecliptic {
  double lon_deg = 0.0;
  double lat_deg = 0.0;
};

// Julian centuries since J2000.0 on the UTC-based Julian date.
constexpr double julian_centuries(double jd) { return (jd - j2000_jd) / 36525.0; }

// Mean obliquity of the ecliptic (Meeus 22.2); nutation is deliberately left out.
double mean_obliquity_deg(double t);

Equatorial ecliptic_to_equatorial(double lon_deg, double lat_deg, double obliquity_deg);

// Geometric longitude of the Sun (Meeus ch. 25, low accuracy); its latitude is taken as 0.
double sun_ecliptic_longitude(double t);

// Geocentric Moon from the truncated Meeus ch. 47 series: longitude reduced, latitude not.
Ecliptic moon_ecliptic(double t);

// Geocentric ecliptic coordinates of any of the seven bodies (the planets' come from planets.cpp).
Ecliptic body_ecliptic(Body body, double jd);

// The same turned with the mean obliquity of the date.
Equatorial body_equatorial(Body body, double jd);

}  // namespace orvane::core
