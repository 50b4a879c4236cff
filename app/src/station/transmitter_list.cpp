/*
 * Turns the user's settings into transmitters for any satellite, then appends the table's entries
 * for the given number and sorts only that tail.
 */
#include "station/transmitter_list.hpp"

#include <algorithm>
#include <string>

namespace orvane::app {

std::vector<Transmitter> satellite_transmitters(const StationSettings& station,
                                                const TransmitterTable& table,
                                                std::uint64_t norad_id) {
  std::vector<Transmitter> out;
  for (std::size_t i = 0; i < station.transmitters.size(); ++i) {
    const UserTransmitter& u = station.transmitters[i];
    Transmitter t;
    // Numbered from 1 by position in the settings, so removing an entry renumbers those after it.
    t.uuid = "user-" + std::to_string(i + 1);
    t.description = u.description;
    t.mode = u.mode;
    t.type = u.uplink_hz ? "Transceiver" : "Transmitter";
    t.status = "user";
    t.link = core::RadioLink{u.downlink_hz, std::nullopt, u.uplink_hz, std::nullopt, u.invert};
    out.push_back(std::move(t));
  }
  const auto found = table.by_norad_id.find(norad_id);
  if (found == table.by_norad_id.end()) return out;
  // An index, not an iterator, because the insert may reallocate.
  const auto first = static_cast<std::ptrdiff_t>(out.size());
  out.insert(out.end(), found->second.begin(), found->second.end());
  // Stable, so entries of equal rank keep the table's order.
  std::stable_sort(out.begin() + first, out.end(), [](const Transmitter& a, const Transmitter& b) {
    const bool a_on = a.alive && a.status == "active";
    const bool b_on = b.alive && b.status == "active";
    return a_on && !b_on;
  });
  return out;
}

}  // namespace orvane::app
