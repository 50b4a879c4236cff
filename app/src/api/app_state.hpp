#pragma once

// The backend's shared state: one small record of handles, copied into every handler and task.
// A copy costs a few reference-count increments and no allocation; everything inside is
// shared, so all copies see the same observer, star list, TLE list and snapshot cell.

#include <memory>
#include <vector>

#include "catalog/standard_magnitudes.hpp"
#include "elements/satcat.hpp"
#include "elements/tle_list.hpp"
#include "elements/transmitters.hpp"
#include "orvane/core/constellations.hpp"
#include "orvane/core/stars.hpp"
#include "places/gazetteer.hpp"
#include "settings/store.hpp"
#include "sky/publisher.hpp"
#include "sky/snapshot_cell.hpp"
#include "station/tracker.hpp"

namespace orvane::app {

struct AppState {
  std::shared_ptr<ObserverCell> observer;  // see ObserverCell: one load() per use
  // Loaded once at start-up and never changed, so it needs no lock.
  std::shared_ptr<const std::vector<core::Star>> stars;
  // The constellation figures, likewise loaded once; empty when their file is missing.
  std::shared_ptr<const std::vector<core::Constellation>> constellations;
  // Standard magnitudes by catalogue number, likewise loaded once; empty when none are known.
  std::shared_ptr<const StandardMagnitudes> magnitudes = std::make_shared<StandardMagnitudes>();
  // The gazetteer, likewise loaded and indexed once; empty when its file is missing.
  std::shared_ptr<const Gazetteer> places = std::make_shared<Gazetteer>();
  // The TLE list behind its fair async reader-writer lock; replaced as a whole by the refresh
  // task, read by the publisher, the pass search and the refresh endpoint.
  TleListHandle tles = std::make_shared<TleList>();
  // The radar cross-sections from the service's satellite catalogue, behind their own lock;
  // written by the refresh task after a download, read by the night's list of sightings.
  std::shared_ptr<SatcatCell> satcat = std::make_shared<SatcatCell>();
  // The latest-snapshot cell: the publisher stores through sky_tx; the sky endpoints read
  // through sky_rx, and each event stream subscribes with a copy of it.
  SkySender sky_tx;
  SkyReceiver sky_rx;
  // What the user asked us to remember; the handlers of the settings and the observer use it.
  std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>(SettingsDirs{});
  // The radio transmitters of the listed satellites, downloaded while the station is on.
  std::shared_ptr<TransmitterCell> transmitters = std::make_shared<TransmitterCell>();
  // The ground station's tracking; none where nothing started it (the station endpoints then
  // say so).
  std::shared_ptr<Tracker> tracker;

  SkyInputs sky_inputs() const { return {observer, stars, tles}; }
};

}  // namespace orvane::app
