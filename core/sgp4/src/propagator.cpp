// SGP4 / SDP4 after Spacetrack Report No. 3 as revised by Vallado, Crawford, Hujsak and
// Kelso (2006), "improved" operation mode. Variable names follow the report's symbols so the
// formulas can be checked against the published equations term by term; the order of the
// floating-point operations is kept as published, because the standard test set is matched
// to a fraction of a millimetre only that way.
#include "orvane/sgp4/propagator.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

namespace orvane::sgp4 {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double twopi = 2.0 * std::numbers::pi;
constexpr double x2o3 = 2.0 / 3.0;
constexpr double deg2rad = pi / 180.0;

// Lunar-solar constants.
constexpr double zes = 0.01675;
constexpr double zel = 0.05490;
constexpr double zns = 1.19459e-5;
constexpr double znl = 1.5835218e-4;
constexpr double c1ss = 2.9864797e-6;
constexpr double c1l = 4.7968065e-7;
constexpr double zsinis = 0.39785416;
constexpr double zcosis = 0.91744867;
constexpr double zcosgs = 0.1945905;
constexpr double zsings = -0.98088458;

// Resonance constants.
constexpr double q22 = 1.7891679e-6;
constexpr double q31 = 2.1460748e-6;
constexpr double q33 = 2.2123015e-7;
constexpr double root22 = 1.7891679e-6;
constexpr double root44 = 7.3636953e-9;
constexpr double root54 = 2.1765803e-9;
constexpr double root32 = 3.7393792e-7;
constexpr double root52 = 1.1428639e-7;
constexpr double rptim = 4.37526908801129966e-3;  // earth rotation, rad/min
constexpr double fasx2 = 0.13130908;
constexpr double fasx4 = 2.8843198;
constexpr double fasx6 = 0.37448087;
constexpr double g22 = 5.7686396;
constexpr double g32 = 0.95240898;
constexpr double g44 = 1.8014998;
constexpr double g52 = 1.0508330;
constexpr double g54 = 4.4108898;
constexpr double stepp = 720.0;
constexpr double step2 = 259200.0;

constexpr double jd_1950 = 2433281.5;  // 1950 January 0.0, the model's own day count origin

// Greenwich mean sidereal angle (IAU 1982) of a UT1 Julian date, radians in [0, 2 pi).
double gstime(double jdut1) {
  const double tut1 = (jdut1 - 2451545.0) / 36525.0;
  double temp = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
                (876600.0 * 3600 + 8640184.812866) * tut1 + 67310.54841;  // seconds
  temp = std::fmod(temp * deg2rad / 240.0, twopi);
  if (temp < 0.0) temp += twopi;
  return temp;
}

constexpr Error fail(ErrorKind kind, std::string_view message) { return Error{kind, message}; }

// 2 pi in two parts: the high one keeps 26 significant bits, the low one the other 27 (it is
// below 2^-23). Products of either with an integer below 2^20 are exact.
constexpr double twopi_hi = 0x1.921fb5p+2;
constexpr double twopi_lo = twopi - twopi_hi;
static_assert(twopi_hi + twopi_lo == twopi && twopi_lo < 0x1p-23 && twopi_lo > 0x1p-25);

// std::fmod(x, 2 pi), bit for bit, without the library call for the angles propagation meets.
// fmod is exact: its result is x - n 2pi for n = trunc(x / 2pi), sign of x. Here, for
// 2pi <= |x| < 2^20 2pi, n is taken from a rounded quotient and may be one off, so the remainder
// is kept only when it lands in [0, 2pi), which only the true n gives; then it is exact:
// - n twopi_hi (46 bits) and n twopi_lo (47 bits) are exact products;
// - |x| and n twopi_hi are multiples of 2^-50 (ulp of 2pi), so r1 = |x| - n twopi_hi is exact
//   while |r1| < 8 = 2^53 * 2^-50 (otherwise rounding keeps it >= 8, and fmod decides);
// - the true remainder r1 - n twopi_lo is a multiple of 2^-50 below 2pi, so it is
//   representable and the subtraction gives it exactly; a value outside [0, 2pi) can't round
//   into that range (0 and 2pi are representable), so a wrong n is always caught.
// Below 2pi, fmod returns x itself. Between 2pi and 4pi, n = 1 and |x| - 2pi is exact (Sterbenz:
// the operands are within a factor of two). Anything else (NaN, infinities, huge x) goes to
// fmod itself.
inline double mod_twopi(double x) {
  const double ax = std::fabs(x);
  if (ax < twopi) return x;
  if (ax < 2.0 * twopi) return std::copysign(ax - twopi, x);
  if (ax < 0x1p20 * twopi) {
    const double n = static_cast<double>(static_cast<std::int64_t>(ax * (1.0 / twopi)));
    const double r1 = ax - n * twopi_hi;
    if (r1 < 8.0) {
      const double r = r1 - n * twopi_lo;
      if (r >= 0.0 && r < twopi) return std::copysign(r, x);
    }
  }
  return std::fmod(x, twopi);
}

}  // namespace

namespace {

std::expected<void, Error> check_elements(const Elements& el) {
  if (!(el.mean_motion_rad_per_min > 0.0) || !std::isfinite(el.mean_motion_rad_per_min)) {
    return std::unexpected(fail(ErrorKind::bad_elements, "mean motion is not positive"));
  }
  if (!(el.eccentricity >= 0.0 && el.eccentricity < 1.0)) {
    return std::unexpected(fail(ErrorKind::bad_elements, "eccentricity is outside 0 <= e < 1"));
  }
  const double inputs[] = {el.epoch_jd,        el.epoch_jd_fraction,   el.bstar,
                           el.inclination_rad, el.right_ascension_rad, el.argument_of_perigee_rad,
                           el.mean_anomaly_rad};
  for (double v : inputs) {
    if (!std::isfinite(v))
      return std::unexpected(fail(ErrorKind::bad_elements, "element is not a finite number"));
  }
  return {};
}

// The epoch orbit as the secular and drag coefficients use it.
struct EpochOrbit {
  double no_unkozai;             // Brouwer mean motion, rad/min
  double ao;                     // semi-major axis, earth radii
  double rp;                     // perigee radius, earth radii
  double eccsq, omeosq, rteosq;  // e^2, 1 - e^2 and its square root
  double posq;                   // semi-latus rectum squared
  double cosio, cosio2, sinio;
  double con41, con42, x1mth2;  // 3 cos^2 i - 1, 1 - 5 cos^2 i, 1 - cos^2 i
};

// Element sets carry the Kozai mean motion; the model works with Brouwer's. Recovering it also
// gives the semi-major axis, and the functions of e and i every coefficient below shares.
EpochOrbit recover_mean_motion(double ecco, double inclo, double no_kozai,
                               const GravityModel& gravity) {
  EpochOrbit o;
  o.eccsq = ecco * ecco;
  o.omeosq = 1.0 - o.eccsq;
  o.rteosq = std::sqrt(o.omeosq);
  o.cosio = std::cos(inclo);
  o.cosio2 = o.cosio * o.cosio;
  const double ak = std::pow(gravity.xke / no_kozai, x2o3);
  const double d1 = 0.75 * gravity.j2 * (3.0 * o.cosio2 - 1.0) / (o.rteosq * o.omeosq);
  double del = d1 / (ak * ak);
  const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
  del = d1 / (adel * adel);
  o.no_unkozai = no_kozai / (1.0 + del);
  o.ao = std::pow(gravity.xke / o.no_unkozai, x2o3);
  o.sinio = std::sin(inclo);
  const double po = o.ao * o.omeosq;
  o.con42 = 1.0 - 5.0 * o.cosio2;
  o.con41 = -o.con42 - o.cosio2 - o.cosio2;
  o.x1mth2 = 1.0 - o.cosio2;
  o.posq = po * po;
  o.rp = o.ao * (1.0 - ecco);
  return o;
}

// The atmosphere's density parameters: s (earth radii from the centre) and (q0 - s)^4. They are
// fixed at 78 and 120 km above the surface unless the perigee is below 156 km.
struct Atmosphere {
  double sfour, qzms24;
};

Atmosphere atmosphere(double rp, double radius) {
  const double qzms2ttemp = (120.0 - 78.0) / radius;
  Atmosphere a{78.0 / radius + 1.0, qzms2ttemp * qzms2ttemp * qzms2ttemp * qzms2ttemp};
  const double perige = (rp - 1.0) * radius;  // km
  if (perige < 156.0) {
    double sfour = perige - 78.0;
    if (perige < 98.0) sfour = 20.0;
    const double qzms24temp = (120.0 - sfour) / radius;
    a.qzms24 = qzms24temp * qzms24temp * qzms24temp * qzms24temp;
    a.sfour = sfour / radius + 1.0;
  }
  return a;
}

// The epoch orbit as the lunar-solar terms use it.
struct DeepOrbit {
  double nm, xnoi;                  // Brouwer mean motion and its inverse
  double em, emsq, betasq, rtemsq;  // e, e^2, 1 - e^2 and its square root
  double sinim, cosim;              // inclination
  double sinomm, cosomm;            // argument of perigee
  double snodm, cnodm;              // node
};

// A perturbing body seen from the orbit: the body's argument of perigee (g), inclination (i)
// and node relative to the orbit's (h) as cosines and sines, its strength (cc) and its mean
// anomaly at epoch.
struct BodyGeometry {
  double zcosg, zsing, zcosi, zsini, zcosh, zsinh, cc;
  double zmo;
};

BodyGeometry sun_at_epoch(double day, const DeepOrbit& o) {
  return {zcosgs,  zsings,  zcosis, zsinis,
          o.cnodm, o.snodm, c1ss,   std::fmod(6.2565837 + 0.017201977 * day, twopi)};
}

// The moon's orbit precesses: its node and inclination to the equator move with the date.
BodyGeometry moon_at_epoch(double day, const DeepOrbit& o) {
  const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, twopi);
  const double stem = std::sin(xnodce);
  const double ctem = std::cos(xnodce);
  const double zcosil = 0.91375164 - 0.03568096 * ctem;
  const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
  const double zsinhl = 0.089683511 * stem / zsinil;
  const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
  const double gam = 5.8351514 + 0.0019443680 * day;
  double zx = zsinis * stem / zsinil;
  const double zy = zcoshl * ctem + zcosis * zsinhl * stem;
  zx = std::atan2(zx, zy);
  zx = gam + zx - xnodce;
  BodyGeometry g;
  g.zcosg = std::cos(zx);
  g.zsing = std::sin(zx);
  g.zcosi = zcosil;
  g.zsini = zsinil;
  g.zcosh = zcoshl * o.cnodm + zsinhl * o.snodm;
  g.zsinh = o.snodm * zcoshl - o.cnodm * zsinhl;
  g.cc = c1l;
  g.zmo = std::fmod(4.7199672 + 0.22997150 * day - gam, twopi);
  return g;
}

// One body's coefficients of the lunar-solar expansion.
struct BodyTerms {
  double s1, s2, s3, s4, s5, s6, s7;
  double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};

BodyTerms body_terms(const BodyGeometry& b, const DeepOrbit& o) {
  const double a1 = b.zcosg * b.zcosh + b.zsing * b.zcosi * b.zsinh;
  const double a3 = -b.zsing * b.zcosh + b.zcosg * b.zcosi * b.zsinh;
  const double a7 = -b.zcosg * b.zsinh + b.zsing * b.zcosi * b.zcosh;
  const double a8 = b.zsing * b.zsini;
  const double a9 = b.zsing * b.zsinh + b.zcosg * b.zcosi * b.zcosh;
  const double a10 = b.zcosg * b.zsini;
  const double a2 = o.cosim * a7 + o.sinim * a8;
  const double a4 = o.cosim * a9 + o.sinim * a10;
  const double a5 = -o.sinim * a7 + o.cosim * a8;
  const double a6 = -o.sinim * a9 + o.cosim * a10;

  const double x1 = a1 * o.cosomm + a2 * o.sinomm;
  const double x2 = a3 * o.cosomm + a4 * o.sinomm;
  const double x3 = -a1 * o.sinomm + a2 * o.cosomm;
  const double x4 = -a3 * o.sinomm + a4 * o.cosomm;
  const double x5 = a5 * o.sinomm;
  const double x6 = a6 * o.sinomm;
  const double x7 = a5 * o.cosomm;
  const double x8 = a6 * o.cosomm;

  const double emsq = o.emsq;
  BodyTerms t;
  t.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
  t.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
  t.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
  t.z1 = 3.0 * (a1 * a1 + a2 * a2) + t.z31 * emsq;
  t.z2 = 6.0 * (a1 * a3 + a2 * a4) + t.z32 * emsq;
  t.z3 = 3.0 * (a3 * a3 + a4 * a4) + t.z33 * emsq;
  t.z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
  t.z12 =
      -6.0 * (a1 * a6 + a3 * a5) + emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
  t.z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
  t.z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
  t.z22 =
      6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
  t.z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
  t.z1 = t.z1 + t.z1 + o.betasq * t.z31;
  t.z2 = t.z2 + t.z2 + o.betasq * t.z32;
  t.z3 = t.z3 + t.z3 + o.betasq * t.z33;
  t.s3 = b.cc * o.xnoi;
  t.s2 = -0.5 * t.s3 / o.rtemsq;
  t.s4 = t.s3 * o.rtemsq;
  t.s1 = -15.0 * o.em * t.s4;
  t.s5 = x1 * x3 + x2 * x4;
  t.s6 = x2 * x3 + x1 * x4;
  t.s7 = x2 * x4 - x1 * x3;
  return t;
}

// One body's secular rates of eccentricity, inclination, mean anomaly, perigee and node (the
// last two before dividing by sin i). zn: the body's mean motion.
struct BodyRates {
  double e, i, l, gh, h;
};

BodyRates body_secular_rates(const BodyTerms& t, double emsq, double zn) {
  return {t.s1 * zn * t.s5, t.s2 * zn * (t.z11 + t.z13),
          -zn * t.s3 * (t.z1 + t.z3 - 14.0 - 6.0 * emsq), t.s4 * zn * (t.z31 + t.z33 - 6.0),
          -zn * t.s2 * (t.z21 + t.z23)};
}

struct HalfDayEccentricityTerms {
  double g201, g211, g310, g322, g410, g422, g520, g521, g532, g533;
};

struct HalfDayInclinationTerms {
  double f220, f221, f321, f322, f441, f442, f522, f523, f542, f543;
};

// The eccentricity functions of the half-day resonance: polynomial fits in e, piecewise.
HalfDayEccentricityTerms half_day_eccentricity_terms(double e) {
  const double esq = e * e;
  const double eoc = e * esq;
  HalfDayEccentricityTerms g;
  g.g201 = -0.306 - (e - 0.64) * 0.440;
  if (e <= 0.65) {
    g.g211 = 3.616 - 13.2470 * e + 16.2900 * esq;
    g.g310 = -19.302 + 117.3900 * e - 228.4190 * esq + 156.5910 * eoc;
    g.g322 = -18.9068 + 109.7927 * e - 214.6334 * esq + 146.5816 * eoc;
    g.g410 = -41.122 + 242.6940 * e - 471.0940 * esq + 313.9530 * eoc;
    g.g422 = -146.407 + 841.8800 * e - 1629.014 * esq + 1083.4350 * eoc;
    g.g520 = -532.114 + 3017.977 * e - 5740.032 * esq + 3708.2760 * eoc;
  } else {
    g.g211 = -72.099 + 331.819 * e - 508.738 * esq + 266.724 * eoc;
    g.g310 = -346.844 + 1582.851 * e - 2415.925 * esq + 1246.113 * eoc;
    g.g322 = -342.585 + 1554.908 * e - 2366.899 * esq + 1215.972 * eoc;
    g.g410 = -1052.797 + 4758.686 * e - 7193.992 * esq + 3651.957 * eoc;
    g.g422 = -3581.690 + 16178.110 * e - 24462.770 * esq + 12422.520 * eoc;
    if (e > 0.715) {
      g.g520 = -5149.66 + 29936.92 * e - 54087.36 * esq + 31324.56 * eoc;
    } else {
      g.g520 = 1464.74 - 4664.75 * e + 3763.64 * esq;
    }
  }
  if (e < 0.7) {
    g.g533 = -919.22770 + 4988.6100 * e - 9064.7700 * esq + 5542.21 * eoc;
    g.g521 = -822.71072 + 4568.6173 * e - 8491.4146 * esq + 5337.524 * eoc;
    g.g532 = -853.66600 + 4690.2500 * e - 8624.7700 * esq + 5341.4 * eoc;
  } else {
    g.g533 = -37995.780 + 161616.52 * e - 229838.20 * esq + 109377.94 * eoc;
    g.g521 = -51752.104 + 218913.95 * e - 309468.16 * esq + 146349.42 * eoc;
    g.g532 = -40023.880 + 170470.89 * e - 242699.48 * esq + 115605.82 * eoc;
  }
  return g;
}

// The inclination functions of the half-day resonance.
HalfDayInclinationTerms half_day_inclination_terms(double sinim, double cosim) {
  const double cosisq = cosim * cosim;
  const double sini2 = sinim * sinim;
  HalfDayInclinationTerms f;
  f.f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
  f.f221 = 1.5 * sini2;
  f.f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
  f.f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
  f.f441 = 35.0 * sini2 * f.f220;
  f.f442 = 39.3750 * sini2 * sini2;
  f.f522 = 9.84375 * sinim *
           (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
            0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
  f.f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                    6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
  f.f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
  f.f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
  return f;
}

// The sidereal angle at t minutes after the epoch.
double greenwich_angle(double gsto, double t) { return mod_twopi(gsto + t * rptim); }

// The mean elements at a time, as the secular terms leave them.
struct Secular {
  double nm;  // mean motion, rad/min
  double em;  // eccentricity
  double inclm, argpm, nodem, mm;
  // Drag's factors on the semi-major axis, the eccentricity and the mean longitude. They are
  // applied after the deep-space terms, which need the elements without them.
  double tempa, tempe, templ;
};

// The mean elements the periodic terms start from.
struct MeanElements {
  double nm, em, inclm, argpm, nodem, mm;
  double am;  // semi-major axis, earth radii
};

// The elements the periodic terms act on (after the lunar-solar periodics in deep space), with
// the coefficients that depend on their inclination.
struct Perturbed {
  double ep, xincp, argpp, nodep, mp;
  double sinip, cosip;
  double aycof, xlcof;           // long-period
  double con41, x1mth2, x7thm1;  // short-period
};

// Equinoctial elements after the long-period periodics.
struct LongPeriod {
  double axnl, aynl, xl;
};

// The solution of Kepler's equation, as the sine and cosine of the eccentric longitude.
struct Kepler {
  double sineo1, coseo1;
};

// The orbit after the short-period periodics: radius, argument of latitude, node and
// inclination, and the radial and transverse rates, in earth radii and the model's time unit.
struct ShortPeriod {
  double mrt, su, xnode, xinc, mvt, rvdot;
};

// One body's periodic perturbation of eccentricity, inclination, mean longitude, perigee and
// node.
struct BodyPerturbation {
  double e, i, l, gh, h;
};

struct LongPeriodCoefficients {
  double aycof, xlcof;
};

// The long-period coefficients of J3. 1 + cos i vanishes at 180 degrees, where the divisor is
// held at 1.5e-12.
LongPeriodCoefficients long_period_coefficients(double j3oj2, double sini, double cosi) {
  const double divisor = std::fabs(cosi + 1.0) > 1.5e-12 ? 1.0 + cosi : 1.5e-12;
  return {-0.5 * j3oj2 * sini, -0.25 * j3oj2 * sini * (3.0 + 5.0 * cosi) / divisor};
}

// Lyddane's modification for small inclinations, where dividing by sin i is unsafe: the node,
// perigee and mean anomaly terms are applied in the nonsingular variables.
void apply_lyddane(Perturbed& e, double sinip, double cosip, double pinc, double pl, double pgh,
                   double ph) {
  const double sinop = std::sin(e.nodep);
  const double cosop = std::cos(e.nodep);
  double alfdp = sinip * sinop;
  double betdp = sinip * cosop;
  const double dalf = ph * cosop + pinc * cosip * sinop;
  const double dbet = -ph * sinop + pinc * cosip * cosop;
  alfdp = alfdp + dalf;
  betdp = betdp + dbet;
  e.nodep = mod_twopi(e.nodep);
  double xls = e.mp + e.argpp + cosip * e.nodep;
  const double dls = pl + pgh - pinc * e.nodep * sinip;
  xls = xls + dls;
  const double xnoh = e.nodep;
  e.nodep = std::atan2(alfdp, betdp);
  // Keep the node on the same branch as before the periodics.
  if (std::fabs(xnoh - e.nodep) > pi) {
    if (e.nodep < xnoh) {
      e.nodep = e.nodep + twopi;
    } else {
      e.nodep = e.nodep - twopi;
    }
  }
  e.mp = e.mp + pl;
  e.argpp = xls - e.mp - cosip * e.nodep;
}

[[gnu::always_inline]] inline LongPeriod long_period_periodics(const Perturbed& e, double am) {
  const double axnl = e.ep * std::cos(e.argpp);
  const double temp = 1.0 / (am * (1.0 - e.ep * e.ep));
  const double aynl = e.ep * std::sin(e.argpp) + temp * e.aycof;
  const double xl = e.mp + e.argpp + e.nodep + temp * e.xlcof * axnl;
  return {axnl, aynl, xl};
}

// Kepler's equation in the equinoctial variables, by Newton's method with the step capped so
// that it converges for high eccentricities too.
[[gnu::always_inline]] inline Kepler solve_kepler(const LongPeriod& lp, double nodep) {
  const double u = mod_twopi(lp.xl - nodep);
  double eo1 = u;
  double tem5 = 9999.9;
  double sineo1 = 0.0;
  double coseo1 = 0.0;
  for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
    sineo1 = std::sin(eo1);
    coseo1 = std::cos(eo1);
    tem5 = 1.0 - coseo1 * lp.axnl - sineo1 * lp.aynl;
    tem5 = (u - lp.aynl * coseo1 + lp.axnl * sineo1 - eo1) / tem5;
    if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
    eo1 = eo1 + tem5;
  }
  return {sineo1, coseo1};
}

[[gnu::always_inline]] inline std::expected<ShortPeriod, Error> short_period_periodics(
    const Perturbed& e, const LongPeriod& lp, const Kepler& k, double am, double nm,
    const GravityModel& gravity) {
  const double axnl = lp.axnl;
  const double aynl = lp.aynl;
  const double ecose = axnl * k.coseo1 + aynl * k.sineo1;
  const double esine = axnl * k.sineo1 - aynl * k.coseo1;
  const double el2 = axnl * axnl + aynl * aynl;
  const double pl = am * (1.0 - el2);
  if (pl < 0.0)
    return std::unexpected(fail(ErrorKind::semi_latus_rectum, "semi-latus rectum is negative"));

  const double rl = am * (1.0 - ecose);
  const double rdotl = std::sqrt(am) * esine / rl;
  const double rvdotl = std::sqrt(pl) / rl;
  const double betal = std::sqrt(1.0 - el2);
  const double temp = esine / (1.0 + betal);
  const double sinu = am / rl * (k.sineo1 - aynl - axnl * temp);
  const double cosu = am / rl * (k.coseo1 - axnl + aynl * temp);
  const double su = std::atan2(sinu, cosu);
  const double sin2u = (cosu + cosu) * sinu;
  const double cos2u = 1.0 - 2.0 * sinu * sinu;
  const double plinv = 1.0 / pl;
  const double temp1 = 0.5 * gravity.j2 * plinv;
  const double temp2 = temp1 * plinv;

  ShortPeriod s;
  s.mrt = rl * (1.0 - 1.5 * temp2 * betal * e.con41) + 0.5 * temp1 * e.x1mth2 * cos2u;
  s.su = su - 0.25 * temp2 * e.x7thm1 * sin2u;
  s.xnode = e.nodep + 1.5 * temp2 * e.cosip * sin2u;
  s.xinc = e.xincp + 1.5 * temp2 * e.cosip * e.sinip * cos2u;
  s.mvt = rdotl - nm * temp1 * e.x1mth2 * sin2u / gravity.xke;
  s.rvdot = rvdotl + nm * temp1 * (e.x1mth2 * cos2u + 1.5 * e.con41) / gravity.xke;
  return s;
}

[[gnu::always_inline]] inline std::expected<State, Error> state_vector(
    const ShortPeriod& s, const GravityModel& gravity) {
  if (s.mrt < 1.0) return std::unexpected(fail(ErrorKind::decayed, "satellite has decayed"));

  // Unit vectors towards the satellite (u) and along its motion (v).
  const double sinsu = std::sin(s.su);
  const double cossu = std::cos(s.su);
  const double snod = std::sin(s.xnode);
  const double cnod = std::cos(s.xnode);
  const double sini = std::sin(s.xinc);
  const double cosi = std::cos(s.xinc);
  const double xmx = -snod * cosi;
  const double xmy = cnod * cosi;
  const double ux = xmx * sinsu + cnod * cossu;
  const double uy = xmy * sinsu + snod * cossu;
  const double uz = sini * sinsu;
  const double vx = xmx * cossu - cnod * sinsu;
  const double vy = xmy * cossu - snod * sinsu;
  const double vz = sini * cossu;

  const double radius = gravity.radius_km;
  const double vkmpersec = radius * gravity.xke / 60.0;
  const double mrt = s.mrt;
  State state;
  state.position_km = {(mrt * ux) * radius, (mrt * uy) * radius, (mrt * uz) * radius};
  state.velocity_km_s = {(s.mvt * ux + s.rvdot * vx) * vkmpersec,
                         (s.mvt * uy + s.rvdot * vy) * vkmpersec,
                         (s.mvt * uz + s.rvdot * vz) * vkmpersec};
  return state;
}

}  // namespace

// The phases that read or set the propagator's coefficients.
struct Propagator::Phases {
  // Creation.
  static double secular_gravity_rates(Propagator& p, const EpochOrbit& o) noexcept;
  static void drag_coefficients(Propagator& p, const EpochOrbit& o, const Atmosphere& atm,
                                double tsi, double xhdot1) noexcept;
  static void higher_order_drag(Propagator& p, double tsi, double sfour) noexcept;
  static bool init_deep_space(Propagator& p, const EpochOrbit& eo) noexcept;
  static void lunar_solar_terms(Propagator& p, const DeepOrbit& o) noexcept;
  static BodyPeriodics body_periodic_coefficients(const BodyTerms& t, double emsq, double ze,
                                                  double zmo) noexcept;
  static void resonance_terms(Propagator& p, const DeepOrbit& o) noexcept;
  static void half_day_resonance(Propagator& p, const DeepOrbit& o, double aonv,
                                 double theta) noexcept;
  static void synchronous_resonance(Propagator& p, const DeepOrbit& o, double aonv,
                                    double theta) noexcept;

  // Propagation.
  static Secular secular_gravity_and_drag(const Propagator& p, double t) noexcept;
  static void deep_space_secular(const Propagator& p, double t, Secular& s) noexcept;
  template <bool deep>
  static std::expected<MeanElements, Error> mean_elements(const Propagator& p,
                                                          const Secular& s) noexcept;
  template <bool deep>
  static std::expected<State, Error> propagate(const Propagator& p, double t) noexcept;
  static Perturbed near_earth_periodic_elements(const Propagator& p,
                                                const MeanElements& m) noexcept;
  static std::expected<Perturbed, Error> lunar_solar_periodics(const Propagator& p, double t,
                                                               const MeanElements& m) noexcept;
  static BodyPerturbation body_periodics(const BodyPeriodics& c, double zn, double ze,
                                         double t) noexcept;
};

// J2 and J4's secular rates of the mean anomaly, perigee and node. Returns the J2 part of the
// node rate, which drag's node term scales.
inline double Propagator::Phases::secular_gravity_rates(Propagator& p,
                                                        const EpochOrbit& o) noexcept {
  const double j2 = p.gravity_.j2;
  const double no_unkozai = o.no_unkozai;
  const double cosio = o.cosio;
  const double cosio2 = o.cosio2;
  const double cosio4 = cosio2 * cosio2;
  const double pinvsq = 1.0 / o.posq;
  const double temp1 = 1.5 * j2 * pinvsq * no_unkozai;
  const double temp2 = 0.5 * temp1 * j2 * pinvsq;
  const double temp3 = -0.46875 * p.gravity_.j4 * pinvsq * pinvsq * no_unkozai;
  p.mdot_ = no_unkozai + 0.5 * temp1 * o.rteosq * o.con41 +
            0.0625 * temp2 * o.rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
  p.argpdot_ = -0.5 * temp1 * o.con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
               temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
  const double xhdot1 = -temp1 * cosio;
  p.nodedot_ =
      xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
  return xhdot1;
}

// C1, C4, C5 and the drag terms of the mean anomaly, perigee and node; tsi = 1 / (a - s).
inline void Propagator::Phases::drag_coefficients(Propagator& p, const EpochOrbit& o,
                                                  const Atmosphere& atm, double tsi,
                                                  double xhdot1) noexcept {
  const double j2 = p.gravity_.j2;
  const double ecco = p.ecco_;
  const double bstar = p.bstar_;
  const double ao = o.ao;
  const double no_unkozai = o.no_unkozai;
  const double eta = ao * ecco * tsi;
  const double etasq = eta * eta;
  const double eeta = ecco * eta;
  const double psisq = std::fabs(1.0 - etasq);
  const double coef = atm.qzms24 * std::pow(tsi, 4.0);
  const double coef1 = coef / std::pow(psisq, 3.5);
  const double cc2 = coef1 * no_unkozai *
                     (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                      0.375 * j2 * tsi / psisq * o.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
  const double cc1 = bstar * cc2;
  // The J3 drag terms are left out of near-circular orbits, where they divide by e.
  double cc3 = 0.0;
  if (ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * p.j3oj2_ * no_unkozai * o.sinio / ecco;
  p.cc4_ =
      2.0 * no_unkozai * coef1 * ao * o.omeosq *
      (eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
       j2 * tsi / (ao * psisq) *
           (-3.0 * o.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
            0.75 * o.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * p.argpo_)));
  p.cc5_ = 2.0 * coef1 * ao * o.omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
  // The products propagation starts its eccentricity terms with (B* C4 t is (B* C4) t).
  p.bstar_cc4_ = bstar * p.cc4_;
  p.bstar_cc5_ = bstar * p.cc5_;
  p.omgcof_ = bstar * cc3 * std::cos(p.argpo_);
  p.xmcof_ = 0.0;
  if (ecco > 1.0e-4) p.xmcof_ = -x2o3 * coef * bstar / eeta;
  p.nodecf_ = 3.5 * o.omeosq * xhdot1 * cc1;
  p.t2cof_ = 1.5 * cc1;
  const double delmotemp = 1.0 + eta * std::cos(p.mo_);
  p.delmo_ = delmotemp * delmotemp * delmotemp;
  p.sinmao_ = std::sin(p.mo_);
  p.eta_ = eta;
  p.cc1_ = cc1;
}

// The drag terms in t^3 to t^5, for perigees above 220 km.
inline void Propagator::Phases::higher_order_drag(Propagator& p, double tsi,
                                                  double sfour) noexcept {
  const double ao = p.ao_;
  const double cc1 = p.cc1_;
  const double cc1sq = cc1 * cc1;
  p.d2_ = 4.0 * ao * tsi * cc1sq;
  const double temp = p.d2_ * tsi * cc1 / 3.0;
  p.d3_ = (17.0 * ao + sfour) * temp;
  p.d4_ = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * cc1;
  p.t3cof_ = p.d2_ + 2.0 * cc1sq;
  p.t4cof_ = 0.25 * (3.0 * p.d3_ + cc1 * (12.0 * p.d2_ + 10.0 * cc1sq));
  p.t5cof_ = 0.2 * (3.0 * p.d4_ + 12.0 * cc1 * p.d3_ + 6.0 * p.d2_ * p.d2_ +
                    15.0 * cc1sq * (2.0 * p.d2_ + cc1sq));
}

std::expected<Propagator, Error> Propagator::create(const Elements& el,
                                                    const GravityModel& gravity) {
  if (auto checked = check_elements(el); !checked) return std::unexpected(checked.error());
  const EpochOrbit o =
      recover_mean_motion(el.eccentricity, el.inclination_rad, el.mean_motion_rad_per_min, gravity);
  if (!(o.no_unkozai > 0.0) || !std::isfinite(o.no_unkozai)) {
    return std::unexpected(fail(ErrorKind::bad_elements, "Brouwer mean motion is not positive"));
  }

  Propagator p;
  p.gravity_ = gravity;
  p.j3oj2_ = gravity.j3 / gravity.j2;
  p.ecco_ = el.eccentricity;
  p.inclo_ = el.inclination_rad;
  p.nodeo_ = el.right_ascension_rad;
  p.argpo_ = el.argument_of_perigee_rad;
  p.mo_ = el.mean_anomaly_rad;
  p.bstar_ = el.bstar;
  p.epoch_days_1950_ = (el.epoch_jd + el.epoch_jd_fraction) - jd_1950;
  p.gsto_ = gstime(p.epoch_days_1950_ + jd_1950);
  p.no_unkozai_ = o.no_unkozai;
  p.ao_ = o.ao;

  // The periodic terms' coefficients; deep-space propagation recomputes them as the lunar-solar
  // terms move the inclination.
  p.sinio_ = o.sinio;
  p.cosio_ = o.cosio;
  const LongPeriodCoefficients lpc = long_period_coefficients(p.j3oj2_, o.sinio, o.cosio);
  p.aycof_ = lpc.aycof;
  p.xlcof_ = lpc.xlcof;
  p.con41_ = o.con41;
  p.x1mth2_ = o.x1mth2;
  p.x7thm1_ = 7.0 * o.cosio2 - 1.0;

  const Atmosphere atm = atmosphere(o.rp, gravity.radius_km);
  const double tsi = 1.0 / (o.ao - atm.sfour);
  const double xhdot1 = Phases::secular_gravity_rates(p, o);
  Phases::drag_coefficients(p, o, atm, tsi, xhdot1);

  // Below 220 km of perigee, and in deep space, drag keeps only its leading term.
  p.simple_drag_ = o.rp < (220.0 / gravity.radius_km + 1.0);
  if (twopi / o.no_unkozai >= 225.0) {
    p.deep_space_ = true;
    p.simple_drag_ = true;
    if (!Phases::init_deep_space(p, o)) {
      return std::unexpected(fail(ErrorKind::bad_elements, "deep-space terms are not finite"));
    }
  }
  if (!p.simple_drag_) Phases::higher_order_drag(p, tsi, atm.sfour);
  return p;
}

// The lunar-solar terms and the resonance set-up (the report's "dscom" and "dsinit"). False if
// they come out not finite.
inline bool Propagator::Phases::init_deep_space(Propagator& p, const EpochOrbit& eo) noexcept {
  DeepOrbit o;
  o.nm = p.no_unkozai_;
  o.xnoi = 1.0 / o.nm;
  o.em = p.ecco_;
  o.emsq = eo.eccsq;
  o.betasq = eo.omeosq;
  o.rtemsq = eo.rteosq;
  o.sinim = eo.sinio;
  o.cosim = eo.cosio;
  o.sinomm = std::sin(p.argpo_);
  o.cosomm = std::cos(p.argpo_);
  o.snodm = std::sin(p.nodeo_);
  o.cnodm = std::cos(p.nodeo_);

  lunar_solar_terms(p, o);
  resonance_terms(p, o);

  const double check[] = {p.dedt_,      p.didt_,      p.dmdt_,  p.dnodt_, p.domdt_,
                          p.solar_.zmo, p.lunar_.zmo, p.xfact_, p.xlamo_};
  for (double v : check) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

inline Propagator::BodyPeriodics Propagator::Phases::body_periodic_coefficients(
    const BodyTerms& t, double emsq, double ze, double zmo) noexcept {
  BodyPeriodics c;
  c.zmo = zmo;
  c.e2 = 2.0 * t.s1 * t.s6;
  c.e3 = 2.0 * t.s1 * t.s7;
  c.i2 = 2.0 * t.s2 * t.z12;
  c.i3 = 2.0 * t.s2 * (t.z13 - t.z11);
  c.l2 = -2.0 * t.s3 * t.z2;
  c.l3 = -2.0 * t.s3 * (t.z3 - t.z1);
  c.l4 = -2.0 * t.s3 * (-21.0 - 9.0 * emsq) * ze;
  c.gh2 = 2.0 * t.s4 * t.z32;
  c.gh3 = 2.0 * t.s4 * (t.z33 - t.z31);
  c.gh4 = -18.0 * t.s4 * ze;
  c.h2 = -2.0 * t.s2 * t.z22;
  c.h3 = -2.0 * t.s2 * (t.z23 - t.z21);
  return c;
}

// The sun's and the moon's periodic coefficients and their secular rates.
inline void Propagator::Phases::lunar_solar_terms(Propagator& p, const DeepOrbit& o) noexcept {
  const double day = p.epoch_days_1950_ + 18261.5;  // days since 1900 January 0.5
  const BodyGeometry sun = sun_at_epoch(day, o);
  const BodyGeometry moon = moon_at_epoch(day, o);
  const BodyTerms st = body_terms(sun, o);
  const BodyTerms mt = body_terms(moon, o);
  p.solar_ = body_periodic_coefficients(st, o.emsq, zes, sun.zmo);
  p.lunar_ = body_periodic_coefficients(mt, o.emsq, zel, moon.zmo);

  const BodyRates sr = body_secular_rates(st, o.emsq, zns);
  const BodyRates mr = body_secular_rates(mt, o.emsq, znl);
  p.dedt_ = sr.e + mr.e;
  p.didt_ = sr.i + mr.i;
  p.dmdt_ = sr.l + mr.l;
  // Near-equatorial orbits get no node rate: it is ill-defined there.
  const double inclm = p.inclo_;
  const bool equatorial = inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2;
  double shs = equatorial ? 0.0 : sr.h;
  const double shll = equatorial ? 0.0 : mr.h;
  // The sun's node rate is divided by sin i before it enters the perigee rate, the moon's after;
  // the order is the model's, and the last bits depend on it.
  if (o.sinim != 0.0) shs = shs / o.sinim;
  p.domdt_ = sr.gh - o.cosim * shs + mr.gh;
  p.dnodt_ = shs;
  if (o.sinim != 0.0) {
    p.domdt_ = p.domdt_ - o.cosim / o.sinim * shll;
    p.dnodt_ = p.dnodt_ + shll / o.sinim;
  }
}

// One-day (geosynchronous) orbits, and half-day orbits with e >= 0.5, resonate with the
// earth's tesseral harmonics; their mean motion and longitude are integrated from the epoch.
inline void Propagator::Phases::resonance_terms(Propagator& p, const DeepOrbit& o) noexcept {
  const double nm = o.nm;
  if (nm < 0.0052359877 && nm > 0.0034906585) p.resonance_ = Resonance::synchronous;
  if (nm >= 8.26e-3 && nm <= 9.24e-3 && o.em >= 0.5) p.resonance_ = Resonance::half_day;
  if (p.resonance_ == Resonance::none) return;

  const double theta = greenwich_angle(p.gsto_, 0.0);
  const double aonv = std::pow(nm / p.gravity_.xke, x2o3);
  if (p.resonance_ == Resonance::half_day) {
    half_day_resonance(p, o, aonv, theta);
  } else {
    synchronous_resonance(p, o, aonv, theta);
  }
  // Every integration starts from the epoch step; the store keeps it and the steps after it.
  p.steps_ = std::make_shared<ResonanceCache>(p.resonance_step_at(0.0, p.xlamo_, p.no_unkozai_));
}

inline void Propagator::Phases::half_day_resonance(Propagator& p, const DeepOrbit& o, double aonv,
                                                   double theta) noexcept {
  const double nm = o.nm;
  const HalfDayEccentricityTerms g = half_day_eccentricity_terms(o.em);
  const HalfDayInclinationTerms f = half_day_inclination_terms(o.sinim, o.cosim);
  const double xno2 = nm * nm;
  const double ainv2 = aonv * aonv;
  double temp1 = 3.0 * xno2 * ainv2;
  double temp = temp1 * root22;
  p.d2201_ = temp * f.f220 * g.g201;
  p.d2211_ = temp * f.f221 * g.g211;
  temp1 = temp1 * aonv;
  temp = temp1 * root32;
  p.d3210_ = temp * f.f321 * g.g310;
  p.d3222_ = temp * f.f322 * g.g322;
  temp1 = temp1 * aonv;
  temp = 2.0 * temp1 * root44;
  p.d4410_ = temp * f.f441 * g.g410;
  p.d4422_ = temp * f.f442 * g.g422;
  temp1 = temp1 * aonv;
  temp = temp1 * root52;
  p.d5220_ = temp * f.f522 * g.g520;
  p.d5232_ = temp * f.f523 * g.g532;
  temp = 2.0 * temp1 * root54;
  p.d5421_ = temp * f.f542 * g.g521;
  p.d5433_ = temp * f.f543 * g.g533;
  p.xlamo_ = std::fmod(p.mo_ + p.nodeo_ + p.nodeo_ - theta - theta, twopi);
  p.xfact_ = p.mdot_ + p.dmdt_ + 2.0 * (p.nodedot_ + p.dnodt_ - rptim) - p.no_unkozai_;
}

inline void Propagator::Phases::synchronous_resonance(Propagator& p, const DeepOrbit& o,
                                                      double aonv, double theta) noexcept {
  const double nm = o.nm;
  const double emsq = o.emsq;
  const double sinim = o.sinim;
  const double cosim = o.cosim;
  const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
  const double g310 = 1.0 + 2.0 * emsq;
  const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
  const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
  const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
  double f330 = 1.0 + cosim;
  f330 = 1.875 * f330 * f330 * f330;
  p.del1_ = 3.0 * nm * nm * aonv * aonv;
  p.del2_ = 2.0 * p.del1_ * f220 * g200 * q22;
  p.del3_ = 3.0 * p.del1_ * f330 * g300 * q33 * aonv;
  p.del1_ = p.del1_ * f311 * g310 * q31 * aonv;
  p.xlamo_ = std::fmod(p.mo_ + p.nodeo_ + p.argpo_ - theta, twopi);
  p.xfact_ =
      p.mdot_ + (p.argpdot_ + p.nodedot_) - rptim + p.dmdt_ + p.domdt_ + p.dnodt_ - p.no_unkozai_;
}

// Half-day integrator states, filled outward from the epoch as calls need them and shared by
// every copy of the propagator. Step k of a side is the state at +-720 k minutes; both sides
// start with the epoch state. A step once stored never moves or changes, so readers take it
// without the lock once the side's published size covers it; only extending takes the lock.
class ResonanceCache {
 public:
  explicit ResonanceCache(const Propagator::ResonanceStep& start) {
    for (Side& side : sides_) {
      side.first[0] = start;
      side.size.store(1, std::memory_order_release);
    }
  }

  Propagator::ResonanceStep at(const Propagator& p, std::size_t k, bool forward) {
    Side& side = sides_[forward ? 0 : 1];
    if (k < side.size.load(std::memory_order_acquire)) return std::as_const(side).step(k);
    return extend(p, side, k, forward ? stepp : -stepp);
  }

 private:
  // Chunk c holds steps [16 (2^c - 1), 16 (2^(c+1) - 1)): 16 steps (eight days, kept in the
  // store itself), then 32, 64, ... allocated as needed, so that a propagator asked about the
  // days around its epoch allocates nothing more and the longest integration (1e7 minutes,
  // 13,889 steps) needs ten chunks.
  static constexpr std::size_t first_chunk = 16;
  static constexpr std::size_t chunk_count = 12;
  static_assert(first_chunk * ((std::size_t{1} << chunk_count) - 1) >
                static_cast<std::size_t>(max_resonance_minutes / stepp) + 2);
  static constexpr std::size_t chunk_size(std::size_t c) { return first_chunk << c; }
  static constexpr std::size_t chunk_of(std::size_t k) {
    return static_cast<std::size_t>(std::bit_width(k / first_chunk + 1)) - 1;
  }
  static constexpr std::size_t chunk_start(std::size_t c) { return first_chunk * ((1u << c) - 1); }

  struct Side {
    std::atomic<std::size_t> size{0};
    std::array<Propagator::ResonanceStep, first_chunk> first;
    std::array<std::unique_ptr<Propagator::ResonanceStep[]>, chunk_count> chunks;  // [0] unused
    Propagator::ResonanceStep& step(std::size_t k) {
      if (k < first_chunk) return first[k];
      const std::size_t c = chunk_of(k);
      if (!chunks[c]) chunks[c] = std::make_unique<Propagator::ResonanceStep[]>(chunk_size(c));
      return chunks[c][k - chunk_start(c)];
    }
    const Propagator::ResonanceStep& step(std::size_t k) const {
      if (k < first_chunk) return first[k];
      const std::size_t c = chunk_of(k);
      return chunks[c][k - chunk_start(c)];
    }
  };

  Propagator::ResonanceStep extend(const Propagator& p, Side& side, std::size_t k, double delt) {
    std::lock_guard lock(mutex_);
    std::size_t n = side.size.load(std::memory_order_relaxed);
    // The same additions the integration from the epoch makes, step after step: the step
    // times are whole multiples of 720, exact however they are formed.
    while (n <= k) {
      const Propagator::ResonanceStep s = std::as_const(side).step(n - 1);
      const double atime = static_cast<double>(n - 1) * delt;
      const double xli = s.xli + s.xldot * delt + s.xndt * step2;
      const double xni = s.xni + s.xndt * delt + s.xnddt * step2;
      side.step(n) = p.resonance_step_at(atime + delt, xli, xni);  // allocates its chunk if new
      ++n;
      side.size.store(n, std::memory_order_release);
    }
    return side.step(k);
  }

  std::mutex mutex_;
  std::array<Side, 2> sides_;  // ahead of the epoch, behind it
};

Propagator::ResonanceStep Propagator::resonance_step_at(double atime, double xli,
                                                        double xni) const noexcept {
  ResonanceStep s{xli, xni, xni + xfact_, 0.0, 0.0};
  if (resonance_ == Resonance::synchronous) {
    s.xndt = del1_ * std::sin(xli - fasx2) + del2_ * std::sin(2.0 * (xli - fasx4)) +
             del3_ * std::sin(3.0 * (xli - fasx6));
    s.xnddt = del1_ * std::cos(xli - fasx2) + 2.0 * del2_ * std::cos(2.0 * (xli - fasx4)) +
              3.0 * del3_ * std::cos(3.0 * (xli - fasx6));
  } else {
    const double xomi = argpo_ + argpdot_ * atime;
    const double x2omi = xomi + xomi;
    const double x2li = xli + xli;
    s.xndt = d2201_ * std::sin(x2omi + xli - g22) + d2211_ * std::sin(xli - g22) +
             d3210_ * std::sin(xomi + xli - g32) + d3222_ * std::sin(-xomi + xli - g32) +
             d4410_ * std::sin(x2omi + x2li - g44) + d4422_ * std::sin(x2li - g44) +
             d5220_ * std::sin(xomi + xli - g52) + d5232_ * std::sin(-xomi + xli - g52) +
             d5421_ * std::sin(xomi + x2li - g54) + d5433_ * std::sin(-xomi + x2li - g54);
    s.xnddt = d2201_ * std::cos(x2omi + xli - g22) + d2211_ * std::cos(xli - g22) +
              d3210_ * std::cos(xomi + xli - g32) + d3222_ * std::cos(-xomi + xli - g32) +
              d5220_ * std::cos(xomi + xli - g52) + d5232_ * std::cos(-xomi + xli - g52) +
              2.0 * (d4410_ * std::cos(x2omi + x2li - g44) + d4422_ * std::cos(x2li - g44) +
                     d5421_ * std::cos(xomi + x2li - g54) + d5433_ * std::cos(-xomi + x2li - g54));
  }
  s.xnddt = s.xnddt * s.xldot;
  return s;
}

// Integrates the resonance terms from the epoch in half-day steps to the step nearest t,
// then a second-order Taylor step to t. Gives the mean motion and the mean longitude term.
void Propagator::resonance(double t, double& nm, double& xl) const noexcept {
  const double delt = t > 0.0 ? stepp : -stepp;
  // The step where the integration stops: the first k with |t - k delt| < 720.
  std::size_t k = 0;
  if (std::fabs(t) >= stepp) {
    k = static_cast<std::size_t>(std::fabs(t) / stepp);
    while (k > 0 && std::fabs(t - static_cast<double>(k - 1) * delt) < stepp) --k;
    while (std::fabs(t - static_cast<double>(k) * delt) >= stepp) ++k;
  }
  const ResonanceStep s = steps_->at(*this, k, delt > 0.0);
  const double atime = static_cast<double>(k) * delt;
  const double ft = t - atime;
  nm = s.xni + s.xndt * ft + s.xnddt * ft * ft * 0.5;
  xl = s.xli + s.xldot * ft + s.xndt * ft * ft * 0.5;
}

// Secular gravity (J2, J4) and atmospheric drag.
inline Secular Propagator::Phases::secular_gravity_and_drag(const Propagator& p,
                                                            double t) noexcept {
  const double xmdf = p.mo_ + p.mdot_ * t;
  const double argpdf = p.argpo_ + p.argpdot_ * t;
  const double nodedf = p.nodeo_ + p.nodedot_ * t;
  const double t2 = t * t;
  Secular s;
  s.nm = p.no_unkozai_;
  s.em = p.ecco_;
  s.inclm = p.inclo_;
  s.argpm = argpdf;
  s.nodem = nodedf + p.nodecf_ * t2;
  s.mm = xmdf;
  s.tempa = 1.0 - p.cc1_ * t;
  s.tempe = p.bstar_cc4_ * t;
  s.templ = p.t2cof_ * t2;

  if (!p.simple_drag_) {
    const double delomg = p.omgcof_ * t;
    const double delmtemp = 1.0 + p.eta_ * std::cos(xmdf);
    const double delm = p.xmcof_ * (delmtemp * delmtemp * delmtemp - p.delmo_);
    const double temp = delomg + delm;
    s.mm = xmdf + temp;
    s.argpm = argpdf - temp;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    s.tempa = s.tempa - p.d2_ * t2 - p.d3_ * t3 - p.d4_ * t4;
    s.tempe = s.tempe + p.bstar_cc5_ * (std::sin(s.mm) - p.sinmao_);
    s.templ = s.templ + p.t3cof_ * t3 + t4 * (p.t4cof_ + t * p.t5cof_);
  }
  return s;
}

// Lunar-solar secular rates, then the resonance integration.
inline void Propagator::Phases::deep_space_secular(const Propagator& p, double t,
                                                   Secular& s) noexcept {
  s.em = s.em + p.dedt_ * t;
  s.inclm = s.inclm + p.didt_ * t;
  s.argpm = s.argpm + p.domdt_ * t;
  s.nodem = s.nodem + p.dnodt_ * t;
  s.mm = s.mm + p.dmdt_ * t;
  if (p.resonance_ == Resonance::none) return;

  const double theta = greenwich_angle(p.gsto_, t);
  double xl = 0.0;
  p.resonance(t, s.nm, xl);
  if (p.resonance_ == Resonance::half_day) {
    s.mm = xl - 2.0 * s.nodem + 2.0 * theta;
  } else {
    s.mm = xl - s.nodem - s.argpm + theta;
  }
  // The model adds the integrated change back to the epoch mean motion instead of taking the
  // integrated value itself; the round trip can move the last bit, so it stays.
  const double dndt = s.nm - p.no_unkozai_;
  s.nm = p.no_unkozai_ + dndt;
}

// Drag's factors applied, the eccentricity checked, the angles reduced.
template <bool deep>
inline std::expected<MeanElements, Error> Propagator::Phases::mean_elements(
    const Propagator& p, const Secular& s) noexcept {
  if (s.nm <= 0.0)
    return std::unexpected(fail(ErrorKind::mean_motion, "mean motion is not positive"));
  MeanElements m;
  // Without resonance nm is still the epoch value, whose power was taken at creation.
  m.am =
      (!deep || p.resonance_ == Resonance::none ? p.ao_ : std::pow(p.gravity_.xke / s.nm, x2o3)) *
      s.tempa * s.tempa;
  m.nm = p.gravity_.xke / std::pow(m.am, 1.5);
  m.em = s.em - s.tempe;
  if (m.em >= 1.0 || m.em < -0.001) {
    return std::unexpected(fail(ErrorKind::mean_elements, "mean eccentricity is out of range"));
  }
  // Circular orbits are kept just off zero so the perigee stays defined.
  if (m.em < 1.0e-6) m.em = 1.0e-6;
  m.inclm = s.inclm;
  const double mm = s.mm + p.no_unkozai_ * s.templ;
  const double xlm = mod_twopi(mm + s.argpm + s.nodem);
  m.nodem = mod_twopi(s.nodem);
  m.argpm = mod_twopi(s.argpm);
  m.mm = mod_twopi(xlm - m.argpm - m.nodem);
  return m;
}

// Near the earth the periodic terms start from the mean elements, with the coefficients
// computed at creation (the inclination does not change).
inline Perturbed Propagator::Phases::near_earth_periodic_elements(const Propagator& p,
                                                                  const MeanElements& m) noexcept {
  Perturbed e;
  e.ep = m.em;
  e.xincp = m.inclm;
  e.argpp = m.argpm;
  e.nodep = m.nodem;
  e.mp = m.mm;
  e.sinip = p.sinio_;
  e.cosip = p.cosio_;
  e.aycof = p.aycof_;
  e.xlcof = p.xlcof_;
  e.con41 = p.con41_;
  e.x1mth2 = p.x1mth2_;
  e.x7thm1 = p.x7thm1_;
  return e;
}

inline BodyPerturbation Propagator::Phases::body_periodics(const BodyPeriodics& c, double zn,
                                                           double ze, double t) noexcept {
  const double zm = c.zmo + zn * t;
  const double zf = zm + 2.0 * ze * std::sin(zm);
  const double sinzf = std::sin(zf);
  const double f2 = 0.5 * sinzf * sinzf - 0.25;
  const double f3 = -0.5 * sinzf * std::cos(zf);
  return {c.e2 * f2 + c.e3 * f3, c.i2 * f2 + c.i3 * f3, c.l2 * f2 + c.l3 * f3 + c.l4 * sinzf,
          c.gh2 * f2 + c.gh3 * f3 + c.gh4 * sinzf, c.h2 * f2 + c.h3 * f3};
}

// The sun's and the moon's periodic terms, and the coefficients of the periodic terms that
// follow, which depend on the inclination these terms move.
inline std::expected<Perturbed, Error> Propagator::Phases::lunar_solar_periodics(
    const Propagator& p, double t, const MeanElements& m) noexcept {
  const BodyPerturbation sun = body_periodics(p.solar_, zns, zes, t);
  const BodyPerturbation moon = body_periodics(p.lunar_, znl, zel, t);
  const double pe = sun.e + moon.e;
  const double pinc = sun.i + moon.i;
  const double pl = sun.l + moon.l;
  double pgh = sun.gh + moon.gh;
  double ph = sun.h + moon.h;

  Perturbed e;
  e.xincp = m.inclm + pinc;
  e.ep = m.em + pe;
  e.argpp = m.argpm;
  e.nodep = m.nodem;
  e.mp = m.mm;
  const double sinip = std::sin(e.xincp);
  const double cosip = std::cos(e.xincp);
  if (e.xincp >= 0.2) {
    ph = ph / sinip;
    pgh = pgh - cosip * ph;
    e.argpp = e.argpp + pgh;
    e.nodep = e.nodep + ph;
    e.mp = e.mp + pl;
  } else {
    apply_lyddane(e, sinip, cosip, pinc, pl, pgh, ph);
  }

  // The periodic terms below take the sine and cosine of the inclination again; unless it was
  // negative and is flipped here, it is the same value as above, and so are they.
  e.sinip = sinip;
  e.cosip = cosip;
  if (e.xincp < 0.0) {
    e.xincp = -e.xincp;
    e.nodep = e.nodep + pi;
    e.argpp = e.argpp - pi;
    e.sinip = std::sin(e.xincp);
    e.cosip = std::cos(e.xincp);
  }
  if (e.ep < 0.0 || e.ep > 1.0) {
    return std::unexpected(
        fail(ErrorKind::perturbed_elements, "perturbed eccentricity is out of range"));
  }

  const LongPeriodCoefficients lpc = long_period_coefficients(p.j3oj2_, e.sinip, e.cosip);
  e.aycof = lpc.aycof;
  e.xlcof = lpc.xlcof;
  const double cosisq = e.cosip * e.cosip;
  e.con41 = 3.0 * cosisq - 1.0;
  e.x1mth2 = 1.0 - cosisq;
  e.x7thm1 = 7.0 * cosisq - 1.0;
  return e;
}

// The whole propagation, compiled once for each kind of orbit.
template <bool deep>
std::expected<State, Error> Propagator::Phases::propagate(const Propagator& p, double t) noexcept {
  Secular secular = secular_gravity_and_drag(p, t);
  if constexpr (deep) deep_space_secular(p, t, secular);
  const auto mean = mean_elements<deep>(p, secular);
  if (!mean) return std::unexpected(mean.error());

  std::expected<Perturbed, Error> elements;
  if constexpr (deep) {
    elements = lunar_solar_periodics(p, t, *mean);
    if (!elements) return std::unexpected(elements.error());
  } else {
    elements = near_earth_periodic_elements(p, *mean);
  }

  const LongPeriod lp = long_period_periodics(*elements, mean->am);
  const Kepler kepler = solve_kepler(lp, elements->nodep);
  const auto orbit = short_period_periodics(*elements, lp, kepler, mean->am, mean->nm, p.gravity_);
  if (!orbit) return std::unexpected(orbit.error());
  return state_vector(*orbit, p.gravity_);
}

std::expected<State, Error> Propagator::propagate(double minutes) const noexcept {
  if (!std::isfinite(minutes))
    return std::unexpected(fail(ErrorKind::bad_time, "time since epoch is not finite"));
  if (resonance_ != Resonance::none && std::fabs(minutes) > max_resonance_minutes) {
    return std::unexpected(
        fail(ErrorKind::bad_time, "time too far from epoch for the resonance integration"));
  }
  return deep_space_ ? Phases::propagate<true>(*this, minutes)
                     : Phases::propagate<false>(*this, minutes);
}

}  // namespace orvane::sgp4
