/*
 * Opens rotators and radios through Hamlib and turns its return codes into error strings. Both
 * open functions take the same path: quiet the library, check the device file, make a handle for
 * the model, configure it, then connect, freeing the handle if that fails. An object therefore
 * exists only around a handle that was opened, and its destructor closes and frees it. The handle
 * is stored untyped and cast back for each call. No lock is taken here, so the calls on one object
 * have to come one at a time.
 */
#include "station/hamlib_device.hpp"

#include <fmt/format.h>
#include <hamlib/rig.h>
#include <hamlib/rotator.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "text/ascii.hpp"

namespace orvane::app {
namespace {

// Hamlib writes its debug lines to standard error unless told not to; our log says what
// matters. Set once, before the first handle.
void quiet_hamlib() {
  // Rotator and rig may be opened from two device threads at the same moment; call_once lets one
  // set the level and holds the other until that is done.
  static std::once_flag once;
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

// Hamlib reports failures as negative codes. The sign is dropped, so -5 ends the text with
// "(Hamlib error 5)".
std::string hamlib_error(const char* what, int rc) {
  // rigerror2: the code's text alone (rigerror appends Hamlib's recent debug lines).
  return fmt::format("{}: {} (Hamlib error {})", what, text::one_line(rigerror2(std::abs(rc))),
                     std::abs(rc));
}

// A device of another model must be a character device (a serial line): Hamlib writes to
// whatever it opens.
std::expected<void, std::string> check_device(const DeviceSettings& s, int network_model) {
  // The network model connects to host and port, so there is no file to check; a device path that
  // happens to be set is ignored, as in hamlib_path.
  if (s.model == network_model) return {};
  if (!s.device) return std::unexpected(fmt::format("model {} needs a device", s.model));
  struct stat st {};
  // stat follows symbolic links, so a link to a serial line passes. A path that does not exist and
  // a regular file give the same error.
  if (::stat(s.device->c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
    return std::unexpected(fmt::format("{} is not a serial device", *s.device));
  return {};
}

// Configuration values are handed to Hamlib as text; the timeout is in milliseconds, here "1500".
const std::string timeout_text = std::to_string(hamlib_reply_timeout.count());

}  // namespace

// Host "localhost" and port 4533 give "localhost:4533"; host "::1" gives "[::1]:4533". A missing
// device also ends up here as host and port, but open has refused that case before it asks for the
// path.
std::string hamlib_path(const DeviceSettings& s, int network_model) {
  if (s.model == network_model || !s.device) {
    // An IPv6 address goes in brackets, so its colons are not taken for the port's.
    if (s.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", s.host, s.port);
    return fmt::format("{}:{}", s.host, s.port);
  }
  return *s.device;
}

std::expected<std::unique_ptr<HamlibRotator>, std::string> HamlibRotator::open(
    const DeviceSettings& s) {
  quiet_hamlib();
  if (auto ok = check_device(s, ROT_MODEL_NETROTCTL); !ok) return std::unexpected(ok.error());
  ROT* rot = rot_init(static_cast<rot_model_t>(s.model));
  if (rot == nullptr) return std::unexpected(fmt::format("no rotator model {}", s.model));
  const std::string path = hamlib_path(s, ROT_MODEL_NETROTCTL);
  // Path, timeout and retry have to be set between rot_init and rot_open, since opening already
  // uses them.
  rot_set_conf(rot, rot_token_lookup(rot, "rot_pathname"), path.c_str());
  rot_set_conf(rot, rot_token_lookup(rot, "timeout"), timeout_text.c_str());
  // With retries Hamlib would repeat an unanswered command, each try waiting up to the full
  // timeout; with 0 the failure comes back after the first.
  rot_set_conf(rot, rot_token_lookup(rot, "retry"), "0");
  if (const int rc = rot_open(rot); rc != RIG_OK) {
    // No object owns the handle yet, so this path has to free it itself.
    rot_cleanup(rot);
    return std::unexpected(hamlib_error(fmt::format("open {}", path).c_str(), rc));
  }
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<HamlibRotator>(new HamlibRotator(rot));
}

HamlibRotator::~HamlibRotator() {
  ROT* rot = static_cast<ROT*>(handle_);
  // Close comes first: it still needs the handle that rot_cleanup frees.
  rot_close(rot);
  rot_cleanup(rot);
}

std::expected<void, std::string> HamlibRotator::set_position(double az_deg, double el_deg) {
  const int rc = rot_set_position(static_cast<ROT*>(handle_), static_cast<azimuth_t>(az_deg),
                                  static_cast<elevation_t>(el_deg));
  if (rc != RIG_OK) return std::unexpected(hamlib_error("set position", rc));
  return {};
}

std::expected<RotatorPosition, std::string> HamlibRotator::position() {
  azimuth_t az = 0;
  elevation_t el = 0;
  const int rc = rot_get_position(static_cast<ROT*>(handle_), &az, &el);
  if (rc != RIG_OK) return std::unexpected(hamlib_error("get position", rc));
  return RotatorPosition{az, el};
}

std::expected<std::unique_ptr<HamlibRig>, std::string> HamlibRig::open(const DeviceSettings& s) {
  quiet_hamlib();
  if (auto ok = check_device(s, RIG_MODEL_NETRIGCTL); !ok) return std::unexpected(ok.error());
  // The same steps as for the rotator, with the rig's own calls and network model.
  RIG* rig = rig_init(static_cast<rig_model_t>(s.model));
  if (rig == nullptr) return std::unexpected(fmt::format("no rig model {}", s.model));
  const std::string path = hamlib_path(s, RIG_MODEL_NETRIGCTL);
  rig_set_conf(rig, rig_token_lookup(rig, "rig_pathname"), path.c_str());
  rig_set_conf(rig, rig_token_lookup(rig, "timeout"), timeout_text.c_str());
  rig_set_conf(rig, rig_token_lookup(rig, "retry"), "0");
  if (const int rc = rig_open(rig); rc != RIG_OK) {
    rig_cleanup(rig);
    return std::unexpected(hamlib_error(fmt::format("open {}", path).c_str(), rc));
  }
  return std::unique_ptr<HamlibRig>(new HamlibRig(rig));
}

HamlibRig::~HamlibRig() {
  RIG* rig = static_cast<RIG*>(handle_);
  rig_close(rig);
  rig_cleanup(rig);
}

std::expected<void, std::string> HamlibRig::set_frequency(double hz) {
  const int rc = rig_set_freq(static_cast<RIG*>(handle_), RIG_VFO_CURR, static_cast<freq_t>(hz));
  if (rc != RIG_OK) return std::unexpected(hamlib_error("set frequency", rc));
  return {};
}

std::expected<void, std::string> HamlibRig::set_split_frequency(double hz) {
  RIG* rig = static_cast<RIG*>(handle_);
  // The flag belongs to this connection: a newly opened rig starts without it and has split set
  // again. It is raised only after Hamlib accepts, so a refused attempt is repeated on the next
  // call. Receiving stays on VFO A, transmitting goes to VFO B.
  if (!split_on_) {
    if (const int rc = rig_set_split_vfo(rig, RIG_VFO_A, RIG_SPLIT_ON, RIG_VFO_B); rc != RIG_OK)
      return std::unexpected(hamlib_error("set split", rc));
    split_on_ = true;
  }
  const int rc = rig_set_split_freq(rig, RIG_VFO_CURR, static_cast<freq_t>(hz));
  if (rc != RIG_OK) return std::unexpected(hamlib_error("set split frequency", rc));
  return {};
}

std::expected<double, std::string> HamlibRig::frequency() {
  freq_t hz = 0;
  const int rc = rig_get_freq(static_cast<RIG*>(handle_), RIG_VFO_CURR, &hz);
  if (rc != RIG_OK) return std::unexpected(hamlib_error("get frequency", rc));
  return static_cast<double>(hz);
}

}  // namespace orvane::app
