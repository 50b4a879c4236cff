#pragma once

// The propagator on vector lanes: the same near-earth model as Propagator, evaluated for a
// lane's worth of satellite-instants at once, in structure-of-arrays form. The lane width is
// chosen when first used for the machine it runs on (8 doubles with AVX-512, 4 with AVX2, 2
// with SSE4, 1 otherwise). Results agree with Propagator::propagate to well under a millimetre
// and 1e-6 km/s, with the same error at the same instants; they are not bit-identical (the
// vector sine, cosine and arctangent round differently), so answers that must not move are
// decided by the scalar propagator and the lanes only screen for them.
//
// Deep-space satellites, times beyond `batch_max_minutes` from the epoch, and lanes whose
// outcome lies within a hair (1e-9) of one of the model's failure tests go through the scalar
// propagator, lane by lane, so a batch fails exactly where the scalar propagator does.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "orvane/sgp4/propagator.hpp"

namespace orvane::sgp4 {

// Beyond this distance from the epoch (about 19 years) a lane is given to the scalar
// propagator: the vector reduction of angles is exact only while their size is moderate.
inline constexpr double batch_max_minutes = 1.0e7;

// The states of a batch, one entry per satellite-instant in each column. `error` is 0 where the
// state is valid and otherwise the ErrorKind the scalar propagator reports there; the state of
// a failed entry is zero.
struct BatchStates {
  BatchStates() = default;
  explicit BatchStates(std::size_t n) { resize(n); }
  void resize(std::size_t n);
  std::size_t size() const { return error.size(); }
  bool ok(std::size_t i) const { return error[i] == 0; }

  std::vector<double> x_km, y_km, z_km;
  std::vector<double> vx_km_s, vy_km_s, vz_km_s;
  std::vector<std::uint8_t> error;
};

// The near-earth coefficients of many propagators, one column per coefficient. Internal: the
// lanes read it; public so the per-target kernels can be free functions.
struct NearEarthColumns {
  enum class Field : std::uint8_t {
    mo,
    mdot,
    argpo,
    argpdot,
    nodeo,
    nodedot,
    nodecf,
    no_unkozai,
    ecco,
    inclo,
    cc1,
    bstar_cc4,
    bstar_cc5,
    t2cof,
    omgcof,
    eta,
    xmcof,
    delmo,
    sinmao,
    d2,
    d3,
    d4,
    t3cof,
    t4cof,
    t5cof,
    simple_drag,
    ao,
    sinio,
    cosio,
    aycof,
    xlcof,
    con41,
    x1mth2,
    x7thm1,
    xke,
    j2,
    radius_km
  };
  static constexpr std::size_t field_count = static_cast<std::size_t>(Field::radius_km) + 1;

  void resize(std::size_t n);  // n entries in every column
  void set(std::size_t i, const Propagator& p);
  std::size_t size() const { return stride; }
  // Entry i of the columns at `values` with `stride` entries each.
  static void fill(double* values, std::size_t stride, std::size_t i, const Propagator& p);

  std::size_t stride = 0;
  std::vector<double> values;  // column f at values[f * stride]
};

// Many satellites, each at its own time (typically one instant, given as minutes since each
// one's epoch).
class SatelliteBatch {
 public:
  explicit SatelliteBatch(std::span<const Propagator> satellites);

  std::size_t size() const { return scalar_.size(); }

  // The state of satellite i at minutes[i] after its epoch, for every i. minutes.size() must
  // be size(); out is resized to it.
  void propagate(std::span<const double> minutes, BatchStates& out) const;

 private:
  std::vector<Propagator> scalar_;       // every satellite, for the lanes that fall back
  std::vector<std::size_t> deep_space_;  // indices propagated by the scalar path
  NearEarthColumns columns_;             // deep-space entries hold a harmless stand-in
};

// One satellite at many instants: the state at minutes[i] after its epoch, for every i. A
// deep-space satellite goes through the scalar propagator.
void propagate_instants(const Propagator& satellite, std::span<const double> minutes,
                        BatchStates& out);

// The lanes of doubles the batch uses on this machine, and the instruction set's name.
std::size_t batch_lanes();
std::string_view batch_target_name();

}  // namespace orvane::sgp4
