#include "backend/backend.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "api/settings.hpp"
#include "backend/user_magnitudes.hpp"
#include "catalog/constellations.hpp"
#include "catalog/standard_magnitudes.hpp"
#include "catalog/star_catalog.hpp"
#include "http/server.hpp"
#include "http/static_files.hpp"
#include "log/log.hpp"
#include "settings/atomic_file.hpp"
#include "settings/kept_elements.hpp"
#include "time_zones/zone_offsets.hpp"

template <>
struct fmt::formatter<boost::asio::ip::tcp::endpoint> : fmt::ostream_formatter {};

namespace orvane::app {

using net::ip::tcp;

namespace {

constexpr std::string_view kept_satcat_file_name = "satcat.json";
constexpr std::size_t max_kept_satcat_bytes = 16 * 1024 * 1024;
constexpr std::string_view kept_transmitters_file_name = "transmitters.json";
constexpr std::size_t max_kept_transmitters_bytes = 32 * 1024 * 1024;

// The transmitter list follows the element sets like the satellite catalogue: kept beside them
// while they are kept, read back at start. Asked only while the station is on.
std::shared_ptr<TransmitterCell> start_transmitter_refresh(
    const net::any_io_executor& executor, const std::shared_ptr<SettingsStore>& settings,
    const FetchOptions& fetch) {
  auto cell = std::make_shared<TransmitterCell>();
  const std::optional<std::filesystem::path> file =
      settings->dirs().cache ? std::optional(*settings->dirs().cache / kept_transmitters_file_name)
                             : std::nullopt;
  if (file && settings->current().offline_elements) {
    auto text = read_whole_file(*file, max_kept_transmitters_bytes);
    if (text && *text) {
      if (auto table = parse_transmitter_table(**text))
        cell->set_table(std::make_shared<const TransmitterTable>(std::move(*table)));
      else
        log::warn("kept transmitters unusable",
                  {{"path", file->string()}, {"error", table.error()}});
    } else if (!text) {
      log::warn("kept transmitters unreadable",
                {{"path", file->string()}, {"error", text.error()}});
    }
  }
  TransmitterOptions options;
  options.base = transmitter_service_base_from_env();
  options.wanted = [settings] { return settings->current().station.enabled; };
  options.keep = [settings, file](std::string_view text) {
    if (!file || !settings->current().offline_elements) return;
    if (auto written = write_file_atomically(*file, text); !written)
      log::warn("transmitters not kept", {{"error", written.error()}});
  };
  net::co_spawn(executor, run_transmitter_refresh(cell, fetch, std::move(options)),
                [](const std::exception_ptr& e) {
                  if (e) log::error("transmitter refresh ended");
                });
  return cell;
}

struct Remembered {
  std::shared_ptr<SettingsStore> settings;
  core::Observer observer;
};

Remembered read_remembered(std::optional<SettingsDirs> dirs) {
  if (!dirs) dirs = settings_dirs_from_env();
  Remembered r{std::make_shared<SettingsStore>(std::move(*dirs)), core::default_observer()};
  if (auto saved = restore_observer(*r.settings)) {
    log::info("observer restored", {{"name", saved->name}});
    r.observer = std::move(*saved);
  }
  // A zone the system's database no longer knows (renamed in a tzdata update) falls back to
  // the computer's own rather than failing every time the page asks for it.
  Settings current = r.settings->current();
  if (current.time_zone && !is_known_time_zone(*current.time_zone)) {
    log::warn("time zone not known", {{"name", *current.time_zone}});
    current.time_zone.reset();
    if (auto updated = r.settings->update(current); !updated)
      log::warn("settings not saved", {{"error", updated.error()}});
  }
  return r;
}

// The refresh task as given (or from the environment), handing every download to the store,
// on a list that starts from the kept element sets when the user keeps them, and a
// catalogue table that starts from the kept one.
RefreshOptions refresh_with_memory(std::optional<RefreshOptions> given, TleList& list,
                                   const std::shared_ptr<SatcatCell>& satcat,
                                   const std::shared_ptr<SettingsStore>& settings) {
  RefreshOptions r;
  if (given) {
    r = std::move(*given);
  } else {
    r = RefreshOptions{fetch_options_from_env(), TLE_REFRESH_INTERVAL};
    r.retry_first = element_retry_from_env();
  }
  KeptStart kept = start_from_kept(*settings, std::chrono::system_clock::now());
  if (!kept.entries.empty()) {
    seed_tle_list(list, std::move(kept.entries), kept.downloaded_at, kept.format);
    r.first_attempt_after = kept.first_download_after;
  }
  // The satellite catalogue follows the element sets: kept beside them while they are kept,
  // and read back at start so a restart does not ask the service again within the week.
  const std::optional<std::filesystem::path> satcat_file =
      settings->dirs().cache ? std::optional(*settings->dirs().cache / kept_satcat_file_name)
                             : std::nullopt;
  if (satcat_file && settings->current().offline_elements) {
    auto text = read_whole_file(*satcat_file, max_kept_satcat_bytes);
    if (text && *text) {
      if (auto table = parse_satcat_table(**text)) {
        satcat->set_table(std::make_shared<const SatcatTable>(std::move(*table)));
      } else {
        log::warn("kept satellite catalogue unusable",
                  {{"path", satcat_file->string()}, {"error", table.error()}});
      }
    } else if (!text) {
      log::warn("kept satellite catalogue unreadable",
                {{"path", satcat_file->string()}, {"error", text.error()}});
    }
  }
  r.satcat_cell = satcat;
  r.satcat.keep = [settings, satcat_file](std::string_view text) {
    if (!satcat_file || !settings->current().offline_elements) return;
    if (auto written = write_file_atomically(*satcat_file, text); !written)
      log::warn("satellite catalogue not kept", {{"error", written.error()}});
  };
  r.on_downloaded = [settings](std::string_view text) {
    auto noted = settings->note_download({std::string(text), std::chrono::system_clock::now()});
    if (!noted) log::warn("TLEs not kept", {{"error", noted.error()}});
  };
  return r;
}

// What the program reads once at start-up (or what a test gives instead); a missing file is a
// program without it.
struct Catalogues {
  std::shared_ptr<const std::vector<core::Star>> stars;
  std::shared_ptr<const std::vector<core::Constellation>> constellations;
  std::shared_ptr<const StandardMagnitudes> magnitudes;
  std::shared_ptr<const Gazetteer> places;
};

Catalogues load_catalogues(BackendOptions& options) {
  Catalogues c;
  // A missing or unreadable star catalogue is an empty sky, not a failed start.
  if (options.stars) {
    c.stars = std::make_shared<const std::vector<core::Star>>(std::move(*options.stars));
  } else {
    c.stars = std::make_shared<const std::vector<core::Star>>(load_star_catalog());
  }

  // Missing figures are a map without them, like a missing catalogue. Tests name their own
  // file through the environment, as a user would.
  c.constellations =
      std::make_shared<const std::vector<core::Constellation>>(load_constellations());

  // Likewise a missing magnitude file: no satellite has a known brightness.
  if (options.magnitudes) {
    c.magnitudes = std::make_shared<const StandardMagnitudes>(std::move(*options.magnitudes));
  } else {
    c.magnitudes = std::make_shared<const StandardMagnitudes>(load_standard_magnitudes());
  }

  // A missing gazetteer means a place search that answers 503; the rest of the program
  // does not need it.
  if (options.places) {
    c.places = std::move(*options.places);
  } else {
    c.places = std::make_shared<const Gazetteer>(load_gazetteer());
  }
  return c;
}

}  // namespace

net::awaitable<void> run_backend(std::optional<std::filesystem::path> frontend_dir) {
  BackendOptions options;
  options.frontend_dir = std::move(frontend_dir);
  co_await run_backend(std::move(options));
}

// The order matters in two places. The state is complete before anything can read it: the
// refresh task and the publisher start with the list and the cell they will share with the
// handlers. And the listener is bound last, so the first request can only arrive once every
// route has what it answers from.
net::awaitable<void> run_backend(BackendOptions options) {
  const auto executor = co_await net::this_coro::executor;

  Catalogues catalogues = load_catalogues(options);

  // Read before anything else: the settings decide which observer and which element sets the
  // first snapshot is built from.
  Remembered remembered = read_remembered(std::move(options.settings_dirs));

  // The user's own standard magnitudes win over the shipped ones.
  {
    StandardMagnitudes user = load_user_standard_magnitudes(remembered.settings->dirs().config);
    if (user.size() > 0)
      catalogues.magnitudes =
          std::make_shared<const StandardMagnitudes>(user.over(*catalogues.magnitudes));
  }

  // The list starts empty (or kept from an earlier run); the first download fills it while we
  // already serve.
  TleListHandle tles = std::make_shared<TleList>();
  auto satcat = std::make_shared<SatcatCell>();
  tles->set_sources(element_sources(remembered.settings->current()));
  RefreshOptions refresh =
      refresh_with_memory(std::move(options.tle_refresh), *tles, satcat, remembered.settings);
  std::shared_ptr<TransmitterCell> transmitters =
      start_transmitter_refresh(executor, remembered.settings, refresh.fetch);
  start_tle_refresh(executor, tles, std::move(refresh));

  // No structured binding: see the g++ 12 note in
  // concurrency/runtime.hpp.
  std::pair<SkySender, SkyReceiver> cell = SnapshotCell::create();
  AppState state{.observer = std::make_shared<ObserverCell>(std::move(remembered.observer)),
                 .stars = std::move(catalogues.stars),
                 .constellations = std::move(catalogues.constellations),
                 .magnitudes = std::move(catalogues.magnitudes),
                 .places = std::move(catalogues.places),
                 .tles = std::move(tles),
                 .satcat = std::move(satcat),
                 .sky_tx = std::move(cell.first),
                 .sky_rx = std::move(cell.second),
                 .settings = std::move(remembered.settings),
                 .transmitters = std::move(transmitters)};
  state.tracker = std::make_shared<Tracker>(
      executor, Tracker::Inputs{.observer = state.observer, .station = [settings = state.settings] {
                                  return settings->current().station;
                                }});
  if (options.on_state) options.on_state(state);

  if (options.start_sky_publisher) {
    net::co_spawn(executor, run_sky_publisher(state.sky_inputs(), state.sky_tx, options.sky),
                  net::detached);
  }

  auto server = std::make_shared<Server>();
  server->limits = options.server_limits;
  server->router.nest("/api", build_api_router(state, options.stream_keep_alive));
  if (options.frontend_dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(*options.frontend_dir, ec)) {
      log::info("serving frontend", {{"path", options.frontend_dir->string()}});
      server->router.fallback(
          [files = StaticFiles(*options.frontend_dir)](const Request& r) { return files(r); });
    }
  }

  // Announced before binding, so the line is there even when the bind fails.
  log::info("embedded backend listening", {{"addr", fmt::format("{}", options.listen_at)}});
  tcp::acceptor acceptor(executor);
  beast::error_code ec;
  acceptor.open(options.listen_at.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(options.listen_at, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    log::error(fmt::format("bind: {}", ec.message()));
    co_return;
  }
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  server->port = bound.port();
  if (options.on_listening) options.on_listening(bound);

  std::shared_ptr<const Server> serving = std::move(server);
  co_await accept_loop(acceptor, serving);
  log::error("serve: the listener closed");
}

}  // namespace orvane::app
