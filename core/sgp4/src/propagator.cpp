// SGP4 / SDP4 after Spacetrack Report No. 3 as revised by Vallado, Crawford, Hujsak and
// Kelso (2006), "improved" operation mode. Variable names follow the report's symbols so the
// formulas can be checked against the published equations term by term; the order of the
// floating-point operations is kept as published, because the standard test set is matched
// to a fraction of a millimetre only that way.
#include "orvane/sgp4/propagator.hpp"

#include <cmath>
#include <mutex>
#include <numbers>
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

}  // namespace

// Half-day integrator states, filled outward from the epoch as calls need them. Entry k of
// `ahead` is the state at +720 k minutes, of `behind` at -720 k minutes; both start with the
// epoch state.
class ResonanceCache {
 public:
  explicit ResonanceCache(const Propagator& p) {
    const auto start = p.resonance_start();
    ahead_.reserve(64);
    behind_.reserve(64);
    ahead_.push_back(start);
    behind_.push_back(start);
  }

  Propagator::ResonanceStep at(const Propagator& p, std::size_t k, bool forward) {
    std::lock_guard lock(mutex_);
    auto& steps = forward ? ahead_ : behind_;
    const double delt = forward ? stepp : -stepp;
    while (steps.size() <= k) {
      const auto& s = steps.back();
      const double atime = static_cast<double>(steps.size() - 1) * delt;
      const double xli = s.xli + s.xldot * delt + s.xndt * step2;
      const double xni = s.xni + s.xndt * delt + s.xnddt * step2;
      steps.push_back(p.resonance_step_at(atime + delt, xli, xni));
    }
    return steps[k];
  }

 private:
  std::mutex mutex_;
  std::vector<Propagator::ResonanceStep> ahead_;
  std::vector<Propagator::ResonanceStep> behind_;
};

namespace {

// The epoch orbit as the secular and drag coefficients use it.
struct EpochOrbit {
  double no_unkozai;      // Brouwer mean motion, rad/min
  double ao;              // semi-major axis, earth radii
  double rp;              // perigee radius, earth radii
  double omeosq, rteosq;  // 1 - e^2 and its square root
  double posq;            // semi-latus rectum squared
  double cosio, cosio2, sinio;
  double con41, con42, x1mth2;  // 3 cos^2 i - 1, 1 - 5 cos^2 i, 1 - cos^2 i
};

// Element sets carry the Kozai mean motion; the model works with Brouwer's. Recovering it also
// gives the semi-major axis, and the functions of e and i every coefficient below shares.
EpochOrbit recover_mean_motion(double ecco, double inclo, double no_kozai,
                               const GravityModel& gravity) {
  EpochOrbit o;
  const double eccsq = ecco * ecco;
  o.omeosq = 1.0 - eccsq;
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

LongPeriod long_period_periodics(const Perturbed& e, double am) {
  const double axnl = e.ep * std::cos(e.argpp);
  const double temp = 1.0 / (am * (1.0 - e.ep * e.ep));
  const double aynl = e.ep * std::sin(e.argpp) + temp * e.aycof;
  const double xl = e.mp + e.argpp + e.nodep + temp * e.xlcof * axnl;
  return {axnl, aynl, xl};
}

// Kepler's equation in the equinoctial variables, by Newton's method with the step capped so
// that it converges for high eccentricities too.
Kepler solve_kepler(const LongPeriod& lp, double nodep) {
  const double u = std::fmod(lp.xl - nodep, twopi);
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

std::expected<ShortPeriod, Error> short_period_periodics(const Perturbed& e, const LongPeriod& lp,
                                                         const Kepler& k, double am, double nm,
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

std::expected<State, Error> state_vector(const ShortPeriod& s, const GravityModel& gravity) {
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

  // Propagation.
  static Secular secular_gravity_and_drag(const Propagator& p, double t) noexcept;
  static void deep_space_secular(const Propagator& p, double t, Secular& s) noexcept;
  static std::expected<MeanElements, Error> mean_elements(const Propagator& p,
                                                          const Secular& s) noexcept;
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
    if (!p.init_deep_space()) {
      return std::unexpected(fail(ErrorKind::bad_elements, "deep-space terms are not finite"));
    }
  }
  if (!p.simple_drag_) Phases::higher_order_drag(p, tsi, atm.sfour);
  return p;
}

// Lunar-solar coefficients (the report's "dscom" and "dsinit") and the resonance set-up.
bool Propagator::init_deep_space() {
  const double xke = gravity_.xke;
  const double epoch = epoch_days_1950_;
  const double ep = ecco_;
  const double inclp = inclo_;
  const double nodep = nodeo_;
  const double argpp = argpo_;
  const double np = no_unkozai_;

  const double nm = np;
  const double em = ep;
  const double snodm = std::sin(nodep);
  const double cnodm = std::cos(nodep);
  const double sinomm = std::sin(argpp);
  const double cosomm = std::cos(argpp);
  const double sinim = std::sin(inclp);
  const double cosim = std::cos(inclp);
  const double emsq = em * em;
  const double betasq = 1.0 - emsq;
  const double rtemsq = std::sqrt(betasq);

  const double day = epoch + 18261.5;  // days since 1900 January 0.5
  const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, twopi);
  const double stem = std::sin(xnodce);
  const double ctem = std::cos(xnodce);
  const double zcosil = 0.91375164 - 0.03568096 * ctem;
  const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
  const double zsinhl = 0.089683511 * stem / zsinil;
  const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
  const double gam = 5.8351514 + 0.0019443680 * day;
  double zx = 0.39785416 * stem / zsinil;
  const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
  zx = std::atan2(zx, zy);
  zx = gam + zx - xnodce;
  const double zcosgl = std::cos(zx);
  const double zsingl = std::sin(zx);

  // Solar pass first, then lunar.
  double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
  double zcosh = cnodm, zsinh = snodm, cc = c1ss;
  const double xnoi = 1.0 / nm;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  double z1 = 0, z2 = 0, z3 = 0, z11 = 0, z12 = 0, z13 = 0, z21 = 0, z22 = 0, z23 = 0, z31 = 0,
         z32 = 0, z33 = 0;
  double ss1 = 0, ss2 = 0, ss3 = 0, ss4 = 0, ss5 = 0, ss6 = 0, ss7 = 0;
  double sz1 = 0, sz2 = 0, sz3 = 0, sz11 = 0, sz12 = 0, sz13 = 0, sz21 = 0, sz22 = 0, sz23 = 0;
  double sz31 = 0, sz32 = 0, sz33 = 0;
  for (int lsflg = 1; lsflg <= 2; ++lsflg) {
    const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
    const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
    const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
    const double a8 = zsing * zsini;
    const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
    const double a10 = zcosg * zsini;
    const double a2 = cosim * a7 + sinim * a8;
    const double a4 = cosim * a9 + sinim * a10;
    const double a5 = -sinim * a7 + cosim * a8;
    const double a6 = -sinim * a9 + cosim * a10;

    const double x1 = a1 * cosomm + a2 * sinomm;
    const double x2 = a3 * cosomm + a4 * sinomm;
    const double x3 = -a1 * sinomm + a2 * cosomm;
    const double x4 = -a3 * sinomm + a4 * cosomm;
    const double x5 = a5 * sinomm;
    const double x6 = a6 * sinomm;
    const double x7 = a5 * cosomm;
    const double x8 = a6 * cosomm;

    z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
    z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
    z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
    z1 = 3.0 * (a1 * a1 + a2 * a2) + z31 * emsq;
    z2 = 6.0 * (a1 * a3 + a2 * a4) + z32 * emsq;
    z3 = 3.0 * (a3 * a3 + a4 * a4) + z33 * emsq;
    z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
    z12 = -6.0 * (a1 * a6 + a3 * a5) +
          emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
    z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
    z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
    z22 =
        6.0 * (a4 * a5 + a2 * a6) + emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
    z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
    z1 = z1 + z1 + betasq * z31;
    z2 = z2 + z2 + betasq * z32;
    z3 = z3 + z3 + betasq * z33;
    s3 = cc * xnoi;
    s2 = -0.5 * s3 / rtemsq;
    s4 = s3 * rtemsq;
    s1 = -15.0 * em * s4;
    s5 = x1 * x3 + x2 * x4;
    s6 = x2 * x3 + x1 * x4;
    s7 = x2 * x4 - x1 * x3;

    if (lsflg == 1) {
      ss1 = s1, ss2 = s2, ss3 = s3, ss4 = s4, ss5 = s5, ss6 = s6, ss7 = s7;
      sz1 = z1, sz2 = z2, sz3 = z3, sz11 = z11, sz12 = z12, sz13 = z13;
      sz21 = z21, sz22 = z22, sz23 = z23, sz31 = z31, sz32 = z32, sz33 = z33;
      zcosg = zcosgl;
      zsing = zsingl;
      zcosi = zcosil;
      zsini = zsinil;
      zcosh = zcoshl * cnodm + zsinhl * snodm;
      zsinh = snodm * zcoshl - cnodm * zsinhl;
      cc = c1l;
    }
  }

  lunar_.zmo = std::fmod(4.7199672 + 0.22997150 * day - gam, twopi);
  solar_.zmo = std::fmod(6.2565837 + 0.017201977 * day, twopi);

  // Solar periodic coefficients.
  solar_.e2 = 2.0 * ss1 * ss6;
  solar_.e3 = 2.0 * ss1 * ss7;
  solar_.i2 = 2.0 * ss2 * sz12;
  solar_.i3 = 2.0 * ss2 * (sz13 - sz11);
  solar_.l2 = -2.0 * ss3 * sz2;
  solar_.l3 = -2.0 * ss3 * (sz3 - sz1);
  solar_.l4 = -2.0 * ss3 * (-21.0 - 9.0 * emsq) * zes;
  solar_.gh2 = 2.0 * ss4 * sz32;
  solar_.gh3 = 2.0 * ss4 * (sz33 - sz31);
  solar_.gh4 = -18.0 * ss4 * zes;
  solar_.h2 = -2.0 * ss2 * sz22;
  solar_.h3 = -2.0 * ss2 * (sz23 - sz21);
  // Lunar periodic coefficients.
  lunar_.e2 = 2.0 * s1 * s6;
  lunar_.e3 = 2.0 * s1 * s7;
  lunar_.i2 = 2.0 * s2 * z12;
  lunar_.i3 = 2.0 * s2 * (z13 - z11);
  lunar_.l2 = -2.0 * s3 * z2;
  lunar_.l3 = -2.0 * s3 * (z3 - z1);
  lunar_.l4 = -2.0 * s3 * (-21.0 - 9.0 * emsq) * zel;
  lunar_.gh2 = 2.0 * s4 * z32;
  lunar_.gh3 = 2.0 * s4 * (z33 - z31);
  lunar_.gh4 = -18.0 * s4 * zel;
  lunar_.h2 = -2.0 * s2 * z22;
  lunar_.h3 = -2.0 * s2 * (z23 - z21);

  // Lunar-solar secular rates.
  const double inclm = inclp;
  const double ses = ss1 * zns * ss5;
  const double sis = ss2 * zns * (sz11 + sz13);
  const double sls = -zns * ss3 * (sz1 + sz3 - 14.0 - 6.0 * emsq);
  const double sghs = ss4 * zns * (sz31 + sz33 - 6.0);
  double shs = -zns * ss2 * (sz21 + sz23);
  // Near-equatorial orbits get no node rate: it is ill-defined there.
  if (inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2) shs = 0.0;
  if (sinim != 0.0) shs = shs / sinim;
  const double sgs = sghs - cosim * shs;

  dedt_ = ses + s1 * znl * s5;
  didt_ = sis + s2 * znl * (z11 + z13);
  dmdt_ = sls - znl * s3 * (z1 + z3 - 14.0 - 6.0 * emsq);
  const double sghl = s4 * znl * (z31 + z33 - 6.0);
  double shll = -znl * s2 * (z21 + z23);
  if (inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2) shll = 0.0;
  domdt_ = sgs + sghl;
  dnodt_ = shs;
  if (sinim != 0.0) {
    domdt_ = domdt_ - cosim / sinim * shll;
    dnodt_ = dnodt_ + shll / sinim;
  }

  // Resonance: one-day (geosynchronous) and half-day orbits with e >= 0.5.
  const double theta = std::fmod(gsto_ + 0.0 * rptim, twopi);
  if (nm < 0.0052359877 && nm > 0.0034906585) resonance_ = Resonance::synchronous;
  if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) resonance_ = Resonance::half_day;

  const double no = no_unkozai_;
  if (resonance_ != Resonance::none) {
    const double aonv = std::pow(nm / xke, x2o3);
    if (resonance_ == Resonance::half_day) {
      const double cosisq = cosim * cosim;
      const double e = ecco_;
      const double esq = e * e;
      const double eoc = e * esq;
      const double g201 = -0.306 - (e - 0.64) * 0.440;
      double g211, g310, g322, g410, g422, g520, g521, g532, g533;
      if (e <= 0.65) {
        g211 = 3.616 - 13.2470 * e + 16.2900 * esq;
        g310 = -19.302 + 117.3900 * e - 228.4190 * esq + 156.5910 * eoc;
        g322 = -18.9068 + 109.7927 * e - 214.6334 * esq + 146.5816 * eoc;
        g410 = -41.122 + 242.6940 * e - 471.0940 * esq + 313.9530 * eoc;
        g422 = -146.407 + 841.8800 * e - 1629.014 * esq + 1083.4350 * eoc;
        g520 = -532.114 + 3017.977 * e - 5740.032 * esq + 3708.2760 * eoc;
      } else {
        g211 = -72.099 + 331.819 * e - 508.738 * esq + 266.724 * eoc;
        g310 = -346.844 + 1582.851 * e - 2415.925 * esq + 1246.113 * eoc;
        g322 = -342.585 + 1554.908 * e - 2366.899 * esq + 1215.972 * eoc;
        g410 = -1052.797 + 4758.686 * e - 7193.992 * esq + 3651.957 * eoc;
        g422 = -3581.690 + 16178.110 * e - 24462.770 * esq + 12422.520 * eoc;
        if (e > 0.715) {
          g520 = -5149.66 + 29936.92 * e - 54087.36 * esq + 31324.56 * eoc;
        } else {
          g520 = 1464.74 - 4664.75 * e + 3763.64 * esq;
        }
      }
      if (e < 0.7) {
        g533 = -919.22770 + 4988.6100 * e - 9064.7700 * esq + 5542.21 * eoc;
        g521 = -822.71072 + 4568.6173 * e - 8491.4146 * esq + 5337.524 * eoc;
        g532 = -853.66600 + 4690.2500 * e - 8624.7700 * esq + 5341.4 * eoc;
      } else {
        g533 = -37995.780 + 161616.52 * e - 229838.20 * esq + 109377.94 * eoc;
        g521 = -51752.104 + 218913.95 * e - 309468.16 * esq + 146349.42 * eoc;
        g532 = -40023.880 + 170470.89 * e - 242699.48 * esq + 115605.82 * eoc;
      }
      const double sini2 = sinim * sinim;
      const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
      const double f221 = 1.5 * sini2;
      const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
      const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
      const double f441 = 35.0 * sini2 * f220;
      const double f442 = 39.3750 * sini2 * sini2;
      const double f522 = 9.84375 * sinim *
                          (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                           0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
      const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                   6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
      const double f542 =
          29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
      const double f543 =
          29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
      const double xno2 = nm * nm;
      const double ainv2 = aonv * aonv;
      double temp1 = 3.0 * xno2 * ainv2;
      double temp = temp1 * root22;
      d2201_ = temp * f220 * g201;
      d2211_ = temp * f221 * g211;
      temp1 = temp1 * aonv;
      temp = temp1 * root32;
      d3210_ = temp * f321 * g310;
      d3222_ = temp * f322 * g322;
      temp1 = temp1 * aonv;
      temp = 2.0 * temp1 * root44;
      d4410_ = temp * f441 * g410;
      d4422_ = temp * f442 * g422;
      temp1 = temp1 * aonv;
      temp = temp1 * root52;
      d5220_ = temp * f522 * g520;
      d5232_ = temp * f523 * g532;
      temp = 2.0 * temp1 * root54;
      d5421_ = temp * f542 * g521;
      d5433_ = temp * f543 * g533;
      xlamo_ = std::fmod(mo_ + nodeo_ + nodeo_ - theta - theta, twopi);
      xfact_ = mdot_ + dmdt_ + 2.0 * (nodedot_ + dnodt_ - rptim) - no;
    } else {
      const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
      const double g310 = 1.0 + 2.0 * emsq;
      const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
      const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
      const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
      double f330 = 1.0 + cosim;
      f330 = 1.875 * f330 * f330 * f330;
      del1_ = 3.0 * nm * nm * aonv * aonv;
      del2_ = 2.0 * del1_ * f220 * g200 * q22;
      del3_ = 3.0 * del1_ * f330 * g300 * q33 * aonv;
      del1_ = del1_ * f311 * g310 * q31 * aonv;
      xlamo_ = std::fmod(mo_ + nodeo_ + argpo_ - theta, twopi);
      xfact_ = mdot_ + (argpdot_ + nodedot_) - rptim + dmdt_ + domdt_ + dnodt_ - no;
    }
  }

  // Every call starts its integration here, so the epoch step is evaluated once.
  if (resonance_ != Resonance::none) resonance_start_ = resonance_step_at(0.0, xlamo_, no_unkozai_);

  const double check[] = {dedt_,      didt_,      dmdt_,  dnodt_, domdt_,
                          solar_.zmo, lunar_.zmo, xfact_, xlamo_};
  for (double v : check) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

Propagator::ResonanceStep Propagator::resonance_step_at(double atime, double xli,
                                                        double xni) const noexcept {
  ResonanceStep s{xli, xni, 0.0, 0.0, 0.0};
  if (resonance_ == Resonance::synchronous) {
    s.xndt = del1_ * std::sin(xli - fasx2) + del2_ * std::sin(2.0 * (xli - fasx4)) +
             del3_ * std::sin(3.0 * (xli - fasx6));
    s.xldot = xni + xfact_;
    s.xnddt = del1_ * std::cos(xli - fasx2) + 2.0 * del2_ * std::cos(2.0 * (xli - fasx4)) +
              3.0 * del3_ * std::cos(3.0 * (xli - fasx6));
    s.xnddt = s.xnddt * s.xldot;
  } else {
    const double xomi = argpo_ + argpdot_ * atime;
    const double x2omi = xomi + xomi;
    const double x2li = xli + xli;
    s.xndt = d2201_ * std::sin(x2omi + xli - g22) + d2211_ * std::sin(xli - g22) +
             d3210_ * std::sin(xomi + xli - g32) + d3222_ * std::sin(-xomi + xli - g32) +
             d4410_ * std::sin(x2omi + x2li - g44) + d4422_ * std::sin(x2li - g44) +
             d5220_ * std::sin(xomi + xli - g52) + d5232_ * std::sin(-xomi + xli - g52) +
             d5421_ * std::sin(xomi + x2li - g54) + d5433_ * std::sin(-xomi + x2li - g54);
    s.xldot = xni + xfact_;
    s.xnddt = d2201_ * std::cos(x2omi + xli - g22) + d2211_ * std::cos(xli - g22) +
              d3210_ * std::cos(xomi + xli - g32) + d3222_ * std::cos(-xomi + xli - g32) +
              d5220_ * std::cos(xomi + xli - g52) + d5232_ * std::cos(-xomi + xli - g52) +
              2.0 * (d4410_ * std::cos(x2omi + x2li - g44) + d4422_ * std::cos(x2li - g44) +
                     d5421_ * std::cos(xomi + x2li - g54) + d5433_ * std::cos(-xomi + x2li - g54));
    s.xnddt = s.xnddt * s.xldot;
  }
  return s;
}

Propagator::ResonanceStep Propagator::resonance_start() const noexcept { return resonance_start_; }

void Propagator::keep_resonance_steps() {
  if (resonance_ != Resonance::none && !steps_) steps_ = std::make_shared<ResonanceCache>(*this);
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
  ResonanceStep s;
  if (steps_) {
    s = steps_->at(*this, k, delt > 0.0);
  } else {
    s = resonance_start();
    double atime = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
      const double xli = s.xli + s.xldot * delt + s.xndt * step2;
      const double xni = s.xni + s.xndt * delt + s.xnddt * step2;
      atime = atime + delt;
      s = resonance_step_at(atime, xli, xni);
    }
  }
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
  s.tempe = p.bstar_ * p.cc4_ * t;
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
    s.tempe = s.tempe + p.bstar_ * p.cc5_ * (std::sin(s.mm) - p.sinmao_);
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

  const double theta = std::fmod(p.gsto_ + t * rptim, twopi);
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
inline std::expected<MeanElements, Error> Propagator::Phases::mean_elements(
    const Propagator& p, const Secular& s) noexcept {
  if (s.nm <= 0.0)
    return std::unexpected(fail(ErrorKind::mean_motion, "mean motion is not positive"));
  MeanElements m;
  // Without resonance nm is still the epoch value, whose power was taken at creation.
  m.am = (p.resonance_ == Resonance::none ? p.ao_ : std::pow(p.gravity_.xke / s.nm, x2o3)) *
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
  const double xlm = std::fmod(mm + s.argpm + s.nodem, twopi);
  m.nodem = std::fmod(s.nodem, twopi);
  m.argpm = std::fmod(s.argpm, twopi);
  m.mm = std::fmod(xlm - m.argpm - m.nodem, twopi);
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
    // Lyddane's modification for small inclinations: work in the nonsingular variables.
    const double sinop = std::sin(e.nodep);
    const double cosop = std::cos(e.nodep);
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    const double dalf = ph * cosop + pinc * cosip * sinop;
    const double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp = alfdp + dalf;
    betdp = betdp + dbet;
    e.nodep = std::fmod(e.nodep, twopi);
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

  if (e.xincp < 0.0) {
    e.xincp = -e.xincp;
    e.nodep = e.nodep + pi;
    e.argpp = e.argpp - pi;
  }
  if (e.ep < 0.0 || e.ep > 1.0) {
    return std::unexpected(
        fail(ErrorKind::perturbed_elements, "perturbed eccentricity is out of range"));
  }

  e.sinip = std::sin(e.xincp);
  e.cosip = std::cos(e.xincp);
  const LongPeriodCoefficients lpc = long_period_coefficients(p.j3oj2_, e.sinip, e.cosip);
  e.aycof = lpc.aycof;
  e.xlcof = lpc.xlcof;
  const double cosisq = e.cosip * e.cosip;
  e.con41 = 3.0 * cosisq - 1.0;
  e.x1mth2 = 1.0 - cosisq;
  e.x7thm1 = 7.0 * cosisq - 1.0;
  return e;
}

std::expected<State, Error> Propagator::propagate(double minutes) const noexcept {
  if (!std::isfinite(minutes))
    return std::unexpected(fail(ErrorKind::bad_time, "time since epoch is not finite"));
  if (resonance_ != Resonance::none && std::fabs(minutes) > max_resonance_minutes) {
    return std::unexpected(
        fail(ErrorKind::bad_time, "time too far from epoch for the resonance integration"));
  }
  const double t = minutes;

  Secular secular = Phases::secular_gravity_and_drag(*this, t);
  if (deep_space_) Phases::deep_space_secular(*this, t, secular);
  const auto mean = Phases::mean_elements(*this, secular);
  if (!mean) return std::unexpected(mean.error());

  std::expected<Perturbed, Error> elements;
  if (deep_space_) {
    elements = Phases::lunar_solar_periodics(*this, t, *mean);
    if (!elements) return std::unexpected(elements.error());
  } else {
    elements = Phases::near_earth_periodic_elements(*this, *mean);
  }

  const LongPeriod lp = long_period_periodics(*elements, mean->am);
  const Kepler kepler = solve_kepler(lp, elements->nodep);
  const auto orbit = short_period_periodics(*elements, lp, kepler, mean->am, mean->nm, gravity_);
  if (!orbit) return std::unexpected(orbit.error());
  return state_vector(*orbit, gravity_);
}

}  // namespace orvane::sgp4
