// The near-earth model of propagator.cpp on vector lanes. Each phase follows the scalar one
// line by line, in the same order of operations, so the two can be read side by side; where
// the scalar code branches per satellite (drag's higher terms, the error checks, the Kepler
// iteration's end) the lanes compute both sides and select by mask.
#include "orvane/sgp4/batch.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// This file is compiled once per instruction set: foreach_target includes it again for each.
// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "batch.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>
// clang-format on

HWY_BEFORE_NAMESPACE();
namespace orvane::sgp4 {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

constexpr double pi = 3.14159265358979323846;
constexpr double twopi = 2.0 * pi;
// 2 pi in two parts: the high part with its low 27 bits clear, so that n times it is exact for
// every n below 2^26, and the low part the rest of the double 2 pi, exactly.
constexpr double twopi_hi =
    std::bit_cast<double>(std::bit_cast<std::uint64_t>(twopi) & ~((std::uint64_t{1} << 27) - 1));
constexpr double twopi_lo = twopi - twopi_hi;

// std::fmod(x, twopi) for |x| up to some 4e8: the same remainder up to the last bits (or 2 pi
// more or less, which every later use reads as the same angle).
HWY_INLINE V fmod_twopi(D d, V x) {
  const V n = hn::Trunc(hn::Div(x, hn::Set(d, twopi)));
  return hn::Sub(hn::Sub(x, hn::Mul(n, hn::Set(d, twopi_hi))), hn::Mul(n, hn::Set(d, twopi_lo)));
}

// The arctangent of y / x in the quadrant of (x, y), as std::atan2 gives it (0 for 0, 0).
HWY_INLINE V atan2(D d, V y, V x) {
  const V ax = hn::Abs(x);
  const V ay = hn::Abs(y);
  const M swap = hn::Gt(ay, ax);
  const V num = hn::IfThenElse(swap, ax, ay);
  const V den = hn::IfThenElse(swap, ay, ax);
  const M zero = hn::Eq(den, hn::Zero(d));
  const V ratio = hn::Div(num, hn::IfThenElse(zero, hn::Set(d, 1.0), den));
  V r = hn::Atan(d, ratio);
  r = hn::IfThenElse(swap, hn::Sub(hn::Set(d, 0.5 * pi), r), r);
  r = hn::IfThenElse(hn::Lt(x, hn::Zero(d)), hn::Sub(hn::Set(d, pi), r), r);
  // atan2(+-0, -0) is +-pi: the sign bit of x decides, as in the C library.
  const M negative_zero_x =
      hn::And(hn::Eq(x, hn::Zero(d)), hn::Lt(hn::CopySign(hn::Set(d, 1.0), x), hn::Zero(d)));
  r = hn::IfThenElse(hn::And(zero, negative_zero_x), hn::Set(d, pi), r);
  return hn::CopySign(r, y);
}

using F = NearEarthColumns::Field;

// Column values for lane block i: a contiguous load, or one satellite's value broadcast.
template <bool broadcast>
struct Columns {
  const double* values;  // column f starts at values + f * stride
  std::size_t stride;
  std::size_t i;
  HWY_INLINE V operator()(D d, F f) const {
    const std::size_t at = static_cast<std::size_t>(f) * stride;
    if constexpr (broadcast) {
      return hn::Set(d, values[at]);
    } else {
      return hn::LoadU(d, values + at + i);
    }
  }
};

// The most lanes of doubles any target has here.
constexpr std::size_t max_lanes = HWY_MAX_BYTES / sizeof(double);

// The error a lane reports when the scalar propagator must decide it.
constexpr double undecided_error = 255.0;

struct LaneOut {
  V x, y, z, vx, vy, vz;
  V error;  // the ErrorKind as a number, 0 where the state is valid
};

// One lane block: Propagator::propagate's near-earth path.
// Long: the scalar phases, kept in one piece so the masks stay in registers.
template <class Cols>
HWY_INLINE LaneOut near_earth_block(D d, const Cols& col, V t) {
  const auto k = [&](double v) { return hn::Set(d, v); };
  const V one = k(1.0);

  // Secular gravity and drag.
  const V xmdf = hn::Add(col(d, F::mo), hn::Mul(col(d, F::mdot), t));
  const V argpdf = hn::Add(col(d, F::argpo), hn::Mul(col(d, F::argpdot), t));
  const V nodedf = hn::Add(col(d, F::nodeo), hn::Mul(col(d, F::nodedot), t));
  const V t2 = hn::Mul(t, t);
  V nodem = hn::Add(nodedf, hn::Mul(col(d, F::nodecf), t2));
  V mm = xmdf;
  V argpm = argpdf;
  V tempa = hn::Sub(one, hn::Mul(col(d, F::cc1), t));
  V tempe = hn::Mul(col(d, F::bstar_cc4), t);
  V templ = hn::Mul(col(d, F::t2cof), t2);
  {
    const M full_drag = hn::Eq(col(d, F::simple_drag), hn::Zero(d));
    const V delomg = hn::Mul(col(d, F::omgcof), t);
    const V delmtemp = hn::Add(one, hn::Mul(col(d, F::eta), hn::Cos(d, fmod_twopi(d, xmdf))));
    const V delm = hn::Mul(col(d, F::xmcof), hn::Sub(hn::Mul(hn::Mul(delmtemp, delmtemp), delmtemp),
                                                     col(d, F::delmo)));
    const V temp = hn::Add(delomg, delm);
    const V mm_full = hn::Add(xmdf, temp);
    mm = hn::IfThenElse(full_drag, mm_full, mm);
    argpm = hn::IfThenElse(full_drag, hn::Sub(argpdf, temp), argpm);
    const V t3 = hn::Mul(t2, t);
    const V t4 = hn::Mul(t3, t);
    const V tempa_full =
        hn::Sub(hn::Sub(hn::Sub(tempa, hn::Mul(col(d, F::d2), t2)), hn::Mul(col(d, F::d3), t3)),
                hn::Mul(col(d, F::d4), t4));
    const V tempe_full =
        hn::Add(tempe, hn::Mul(col(d, F::bstar_cc5),
                               hn::Sub(hn::Sin(d, fmod_twopi(d, mm_full)), col(d, F::sinmao))));
    const V templ_full =
        hn::Add(hn::Add(templ, hn::Mul(col(d, F::t3cof), t3)),
                hn::Mul(t4, hn::Add(col(d, F::t4cof), hn::Mul(t, col(d, F::t5cof)))));
    tempa = hn::IfThenElse(full_drag, tempa_full, tempa);
    tempe = hn::IfThenElse(full_drag, tempe_full, tempe);
    templ = hn::IfThenElse(full_drag, templ_full, templ);
  }

  // Mean elements.
  const V xke = col(d, F::xke);
  const V am = hn::Mul(hn::Mul(col(d, F::ao), tempa), tempa);
  const V nm = hn::Div(xke, hn::Mul(am, hn::Sqrt(am)));
  V em = hn::Sub(col(d, F::ecco), tempe);
  const V em_unclamped = em;
  const M bad_mean = hn::Or(hn::Ge(em, one), hn::Lt(em, k(-0.001)));
  em = hn::IfThenElse(hn::Lt(em, k(1.0e-6)), k(1.0e-6), em);
  const V mm_l = hn::Add(mm, hn::Mul(col(d, F::no_unkozai), templ));
  const V xlm = fmod_twopi(d, hn::Add(hn::Add(mm_l, argpm), nodem));
  nodem = fmod_twopi(d, nodem);
  argpm = fmod_twopi(d, argpm);
  mm = fmod_twopi(d, hn::Sub(hn::Sub(xlm, argpm), nodem));

  // Long-period periodics.
  const V axnl = hn::Mul(em, hn::Cos(d, argpm));
  const V temp_lp = hn::Div(one, hn::Mul(am, hn::Sub(one, hn::Mul(em, em))));
  const V aynl = hn::Add(hn::Mul(em, hn::Sin(d, argpm)), hn::Mul(temp_lp, col(d, F::aycof)));
  const V xl = hn::Add(hn::Add(hn::Add(mm, argpm), nodem),
                       hn::Mul(hn::Mul(temp_lp, col(d, F::xlcof)), axnl));

  // Kepler's equation; a lane stops where the scalar loop would.
  const V u = fmod_twopi(d, hn::Sub(xl, nodem));
  V eo1 = u;
  V sineo1 = hn::Zero(d);
  V coseo1 = hn::Zero(d);
  M active = hn::Eq(u, u);  // NaN lanes (failed anyway) never start
  for (int ktr = 1; ktr <= 10 && !hn::AllFalse(d, active); ++ktr) {
    const V s = hn::Sin(d, eo1);
    const V co = hn::Cos(d, eo1);
    sineo1 = hn::IfThenElse(active, s, sineo1);
    coseo1 = hn::IfThenElse(active, co, coseo1);
    V tem5 = hn::Sub(hn::Sub(one, hn::Mul(co, axnl)), hn::Mul(s, aynl));
    tem5 = hn::Div(hn::Sub(hn::Add(hn::Sub(u, hn::Mul(aynl, co)), hn::Mul(axnl, s)), eo1), tem5);
    const M capped = hn::Ge(hn::Abs(tem5), k(0.95));
    tem5 = hn::IfThenElse(capped, hn::CopySign(k(0.95), tem5), tem5);
    eo1 = hn::IfThenElse(active, hn::Add(eo1, tem5), eo1);
    active = hn::And(active, hn::Ge(hn::Abs(tem5), k(1.0e-12)));
  }

  // Short-period periodics.
  const V ecose = hn::Add(hn::Mul(axnl, coseo1), hn::Mul(aynl, sineo1));
  const V esine = hn::Sub(hn::Mul(axnl, sineo1), hn::Mul(aynl, coseo1));
  const V el2 = hn::Add(hn::Mul(axnl, axnl), hn::Mul(aynl, aynl));
  const V pl = hn::Mul(am, hn::Sub(one, el2));
  const M bad_pl = hn::Lt(pl, hn::Zero(d));
  const V rl = hn::Mul(am, hn::Sub(one, ecose));
  const V rdotl = hn::Div(hn::Mul(hn::Sqrt(am), esine), rl);
  const V rvdotl = hn::Div(hn::Sqrt(pl), rl);
  const V betal = hn::Sqrt(hn::Sub(one, el2));
  const V temp_sp = hn::Div(esine, hn::Add(one, betal));
  const V am_rl = hn::Div(am, rl);
  const V sinu = hn::Mul(am_rl, hn::Sub(hn::Sub(sineo1, aynl), hn::Mul(axnl, temp_sp)));
  const V cosu = hn::Mul(am_rl, hn::Add(hn::Sub(coseo1, axnl), hn::Mul(aynl, temp_sp)));
  const V su = atan2(d, sinu, cosu);
  const V sin2u = hn::Mul(hn::Add(cosu, cosu), sinu);
  const V cos2u = hn::Sub(one, hn::Mul(hn::Mul(k(2.0), sinu), sinu));
  const V plinv = hn::Div(one, pl);
  const V temp1 = hn::Mul(hn::Mul(k(0.5), col(d, F::j2)), plinv);
  const V temp2 = hn::Mul(temp1, plinv);
  const V con41 = col(d, F::con41);
  const V x1mth2 = col(d, F::x1mth2);
  const V cosip = col(d, F::cosio);
  const V sinip = col(d, F::sinio);
  const V mrt =
      hn::Add(hn::Mul(rl, hn::Sub(one, hn::Mul(hn::Mul(hn::Mul(k(1.5), temp2), betal), con41))),
              hn::Mul(hn::Mul(hn::Mul(k(0.5), temp1), x1mth2), cos2u));
  const V sus = hn::Sub(su, hn::Mul(hn::Mul(hn::Mul(k(0.25), temp2), col(d, F::x7thm1)), sin2u));
  const V xnode = hn::Add(nodem, hn::Mul(hn::Mul(hn::Mul(k(1.5), temp2), cosip), sin2u));
  const V xinc = hn::Add(col(d, F::inclo),
                         hn::Mul(hn::Mul(hn::Mul(hn::Mul(k(1.5), temp2), cosip), sinip), cos2u));
  const V nm_temp1 = hn::Mul(nm, temp1);
  const V mvt = hn::Sub(rdotl, hn::Div(hn::Mul(hn::Mul(nm_temp1, x1mth2), sin2u), xke));
  const V rvdot = hn::Add(
      rvdotl,
      hn::Div(hn::Mul(nm_temp1, hn::Add(hn::Mul(x1mth2, cos2u), hn::Mul(k(1.5), con41))), xke));

  // The state vector.
  const M decayed = hn::Lt(mrt, one);
  const V sinsu = hn::Sin(d, sus);
  const V cossu = hn::Cos(d, sus);
  const V snod = hn::Sin(d, xnode);
  const V cnod = hn::Cos(d, xnode);
  const V sini = hn::Sin(d, xinc);
  const V cosi = hn::Cos(d, xinc);
  const V xmx = hn::Mul(hn::Neg(snod), cosi);
  const V xmy = hn::Mul(cnod, cosi);
  const V ux = hn::Add(hn::Mul(xmx, sinsu), hn::Mul(cnod, cossu));
  const V uy = hn::Add(hn::Mul(xmy, sinsu), hn::Mul(snod, cossu));
  const V uz = hn::Mul(sini, sinsu);
  const V vx = hn::Sub(hn::Mul(xmx, cossu), hn::Mul(cnod, sinsu));
  const V vy = hn::Sub(hn::Mul(xmy, cossu), hn::Mul(snod, sinsu));
  const V vz = hn::Mul(sini, cossu);
  const V radius = col(d, F::radius_km);
  const V vkmpersec = hn::Div(hn::Mul(radius, xke), k(60.0));

  // The first failure in the scalar order names the error. A lane within a hair of one of the
  // tests could be decided the other way by the scalar arithmetic: the scalar path decides it.
  const V hair = k(1.0e-9);
  const M undecided =
      hn::Or(hn::Or(hn::Lt(hn::Abs(hn::Sub(em_unclamped, one)), hair),
                    hn::Lt(hn::Abs(hn::Add(em_unclamped, k(0.001))), hair)),
             hn::Or(hn::Lt(hn::Abs(pl), hair), hn::Lt(hn::Abs(hn::Sub(mrt, one)), hair)));
  V error = hn::IfThenElseZero(decayed, k(static_cast<double>(ErrorKind::decayed)));
  error = hn::IfThenElse(bad_pl, k(static_cast<double>(ErrorKind::semi_latus_rectum)), error);
  error = hn::IfThenElse(bad_mean, k(static_cast<double>(ErrorKind::mean_elements)), error);
  error =
      hn::IfThenElse(hn::Not(hn::IsFinite(t)), k(static_cast<double>(ErrorKind::bad_time)), error);
  error = hn::IfThenElse(undecided, k(undecided_error), error);
  const M failed = hn::Ne(error, hn::Zero(d));
  const auto keep = [&](V v) { return hn::IfThenZeroElse(failed, v); };

  LaneOut out;
  out.x = keep(hn::Mul(hn::Mul(mrt, ux), radius));
  out.y = keep(hn::Mul(hn::Mul(mrt, uy), radius));
  out.z = keep(hn::Mul(hn::Mul(mrt, uz), radius));
  out.vx = keep(hn::Mul(hn::Add(hn::Mul(mvt, ux), hn::Mul(rvdot, vx)), vkmpersec));
  out.vy = keep(hn::Mul(hn::Add(hn::Mul(mvt, uy), hn::Mul(rvdot, vy)), vkmpersec));
  out.vz = keep(hn::Mul(hn::Add(hn::Mul(mvt, uz), hn::Mul(rvdot, vz)), vkmpersec));
  out.error = error;
  return out;
}

void store(D d, const LaneOut& o, BatchStates& out, std::size_t at, std::size_t count) {
  alignas(64) double buffer[7][max_lanes];
  const V* parts[] = {&o.x, &o.y, &o.z, &o.vx, &o.vy, &o.vz, &o.error};
  for (int p = 0; p < 7; ++p) hn::StoreU(*parts[p], d, buffer[p]);
  std::vector<double>* columns[] = {&out.x_km,    &out.y_km,    &out.z_km,
                                    &out.vx_km_s, &out.vy_km_s, &out.vz_km_s};
  for (int p = 0; p < 6; ++p)
    std::memcpy(columns[p]->data() + at, buffer[p], count * sizeof(double));
  for (std::size_t j = 0; j < count; ++j)
    out.error[at + j] = static_cast<std::uint8_t>(buffer[6][j]);
}

template <bool broadcast>
void lanes_over(const double* values, std::size_t stride, const double* minutes, std::size_t n,
                BatchStates& out) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const LaneOut o =
        near_earth_block(d, Columns<broadcast>{values, stride, i}, hn::LoadU(d, minutes + i));
    store(d, o, out, i, lanes);
  }
  if (i < n) {
    alignas(64) double tail[max_lanes] = {};
    std::copy(minutes + i, minutes + n, tail);
    const LaneOut o =
        near_earth_block(d, Columns<broadcast>{values, stride, i}, hn::LoadU(d, tail));
    store(d, o, out, i, n - i);
  }
}

}  // namespace

// Entries [0, n) of minutes with the coefficients of column entry i, or of the one satellite
// in `values` for every lane when broadcast. Columns hold n entries rounded up to the lane
// width.
void NearEarthLanes(const double* values, std::size_t stride, bool broadcast, const double* minutes,
                    std::size_t n, BatchStates* out) {
  if (broadcast) {
    lanes_over<true>(values, 1, minutes, n, *out);
  } else {
    lanes_over<false>(values, stride, minutes, n, *out);
  }
}

std::size_t LaneCount() { return hn::Lanes(D()); }
std::int64_t TargetBit() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace orvane::sgp4
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvane::sgp4 {

HWY_EXPORT(NearEarthLanes);
HWY_EXPORT(LaneCount);
HWY_EXPORT(TargetBit);

namespace {

// Every column padded to a multiple of this many entries, so any lane width reads inside.
constexpr std::size_t column_padding = 16;

std::size_t padded(std::size_t n) {
  return (n + column_padding - 1) / column_padding * column_padding;
}

// A near-earth orbit whose coefficients fill the lanes of deep-space satellites and padding.
const Propagator& stand_in() {
  static const Propagator p = [] {
    Elements e;
    e.epoch_jd = 2461041.5;
    e.inclination_rad = 0.9;
    e.eccentricity = 0.001;
    e.mean_motion_rad_per_min = 0.0675;
    return *Propagator::create(e);
  }();
  return p;
}

constexpr std::uint8_t undecided = 255;  // undecided_error of the lanes

// Lanes whose time is beyond the lanes' reach, or whose outcome lay too close to one of the
// model's tests to be sure of, are given to the scalar propagator.
bool for_scalar(double minutes, std::uint8_t error) {
  return error == undecided || !(std::fabs(minutes) <= batch_max_minutes);
}

void put_scalar(const Propagator& p, double minutes, BatchStates& out, std::size_t i) {
  const auto s = p.propagate(minutes);
  if (!s) {
    out.error[i] = static_cast<std::uint8_t>(s.error().kind);
    out.x_km[i] = out.y_km[i] = out.z_km[i] = 0.0;
    out.vx_km_s[i] = out.vy_km_s[i] = out.vz_km_s[i] = 0.0;
    return;
  }
  out.error[i] = 0;
  out.x_km[i] = s->position_km[0];
  out.y_km[i] = s->position_km[1];
  out.z_km[i] = s->position_km[2];
  out.vx_km_s[i] = s->velocity_km_s[0];
  out.vy_km_s[i] = s->velocity_km_s[1];
  out.vz_km_s[i] = s->velocity_km_s[2];
}

}  // namespace

void BatchStates::resize(std::size_t n) {
  for (auto* c : {&x_km, &y_km, &z_km, &vx_km_s, &vy_km_s, &vz_km_s}) c->resize(n);
  error.resize(n);
}

void NearEarthColumns::resize(std::size_t n) {
  stride = n;
  values.assign(field_count * n, 0.0);
}

void NearEarthColumns::set(std::size_t i, const Propagator& p) {
  fill(values.data(), stride, i, p);
}

void NearEarthColumns::fill(double* values, std::size_t stride, std::size_t i,
                            const Propagator& p) {
  const auto put = [&](Field f, double v) { values[static_cast<std::size_t>(f) * stride + i] = v; };
  put(Field::mo, p.mo_);
  put(Field::mdot, p.mdot_);
  put(Field::argpo, p.argpo_);
  put(Field::argpdot, p.argpdot_);
  put(Field::nodeo, p.nodeo_);
  put(Field::nodedot, p.nodedot_);
  put(Field::nodecf, p.nodecf_);
  put(Field::no_unkozai, p.no_unkozai_);
  put(Field::ecco, p.ecco_);
  put(Field::inclo, p.inclo_);
  put(Field::cc1, p.cc1_);
  put(Field::bstar_cc4, p.bstar_ * p.cc4_);
  put(Field::bstar_cc5, p.bstar_ * p.cc5_);
  put(Field::t2cof, p.t2cof_);
  put(Field::omgcof, p.omgcof_);
  put(Field::eta, p.eta_);
  put(Field::xmcof, p.xmcof_);
  put(Field::delmo, p.delmo_);
  put(Field::sinmao, p.sinmao_);
  put(Field::d2, p.d2_);
  put(Field::d3, p.d3_);
  put(Field::d4, p.d4_);
  put(Field::t3cof, p.t3cof_);
  put(Field::t4cof, p.t4cof_);
  put(Field::t5cof, p.t5cof_);
  put(Field::simple_drag, p.simple_drag_ ? 1.0 : 0.0);
  put(Field::ao, p.ao_);
  put(Field::sinio, p.sinio_);
  put(Field::cosio, p.cosio_);
  put(Field::aycof, p.aycof_);
  put(Field::xlcof, p.xlcof_);
  put(Field::con41, p.con41_);
  put(Field::x1mth2, p.x1mth2_);
  put(Field::x7thm1, p.x7thm1_);
  put(Field::xke, p.gravity_.xke);
  put(Field::j2, p.gravity_.j2);
  put(Field::radius_km, p.gravity_.radius_km);
}

SatelliteBatch::SatelliteBatch(std::span<const Propagator> satellites)
    : scalar_(satellites.begin(), satellites.end()) {
  columns_.resize(padded(scalar_.size()));
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const bool real = i < scalar_.size() && !scalar_[i].is_deep_space();
    columns_.set(i, real ? scalar_[i] : stand_in());
    if (i < scalar_.size() && !real) deep_space_.push_back(i);
  }
}

void SatelliteBatch::propagate(std::span<const double> minutes, BatchStates& out) const {
  const std::size_t n = scalar_.size();
  out.resize(n);
  HWY_DYNAMIC_DISPATCH(NearEarthLanes)
  (columns_.values.data(), columns_.stride, false, minutes.data(), n, &out);
  for (std::size_t i : deep_space_) put_scalar(scalar_[i], minutes[i], out, i);
  for (std::size_t i = 0; i < n; ++i) {
    if (for_scalar(minutes[i], out.error[i])) put_scalar(scalar_[i], minutes[i], out, i);
  }
}

void propagate_instants(const Propagator& satellite, std::span<const double> minutes,
                        BatchStates& out) {
  const std::size_t n = minutes.size();
  out.resize(n);
  if (satellite.is_deep_space()) {
    for (std::size_t i = 0; i < n; ++i) put_scalar(satellite, minutes[i], out, i);
    return;
  }
  std::array<double, NearEarthColumns::field_count> values;
  NearEarthColumns::fill(values.data(), 1, 0, satellite);
  HWY_DYNAMIC_DISPATCH(NearEarthLanes)(values.data(), 1, true, minutes.data(), n, &out);
  for (std::size_t i = 0; i < n; ++i) {
    if (for_scalar(minutes[i], out.error[i])) put_scalar(satellite, minutes[i], out, i);
  }
}

std::size_t batch_lanes() { return HWY_DYNAMIC_DISPATCH(LaneCount)(); }

std::string_view batch_target_name() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(TargetBit)()); }

}  // namespace orvane::sgp4
#endif  // HWY_ONCE
