#include "settings/kept_elements.hpp"

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "log/log.hpp"

namespace orvane::app {
namespace {

// The "groups" member of each record of kept OMM JSON, by catalogue number.
std::unordered_map<std::uint64_t, std::vector<std::string>> kept_groups(std::string_view text) {
  std::unordered_map<std::uint64_t, std::vector<std::string>> out;
  if (text.empty() || text.front() != '[') return out;
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array()) return out;
  for (const auto& record : doc) {
    if (!record.is_object()) continue;
    const auto number = record.find("NORAD_CAT_ID");
    const auto groups = record.find("groups");
    if (number == record.end() || !number->is_number_unsigned() || groups == record.end() ||
        !groups->is_array())
      continue;
    std::vector<std::string> names;
    for (const auto& g : *groups) {
      if (g.is_string()) names.push_back(g.get<std::string>());
    }
    out[number->get<std::uint64_t>()] = std::move(names);
  }
  return out;
}

}  // namespace

KeptStart start_from_kept(SettingsStore& store, std::chrono::system_clock::time_point now) {
  KeptStart start;
  auto kept = store.kept_elements();
  if (!kept) return start;
  // Kept as OMM JSON; versions before it kept the service's TLE text, which reads as well. The
  // epochs are held to the rule of a fresh download, against the day the copy was downloaded:
  // an older build kept what it did not check.
  core::ElementRead read = core::read_element_records(
      kept->text, std::chrono::time_point_cast<core::UtcInstant::duration>(kept->downloaded_at));
  start.entries = std::move(read.entries);
  start.format = read.format;
  // Kept with each record's groups; a list kept before groups were written came from the one
  // group the feed asked for then.
  const std::unordered_map<std::uint64_t, std::vector<std::string>> groups =
      kept_groups(kept->text);
  for (core::TleEntry& e : start.entries) {
    const auto found = groups.find(e.elements.catalog_number);
    if (found != groups.end() && !found->second.empty())
      e.groups = found->second;
    else
      e.groups = {"visual"};
  }
  if (start.entries.empty()) return start;  // nothing to show: download as usual
  start.downloaded_at = kept->downloaded_at;
  const auto age = now - kept->downloaded_at;
  if (age >= std::chrono::system_clock::duration::zero() && age < KEPT_ELEMENTS_FRESH_FOR) {
    start.first_download_after =
        std::chrono::ceil<std::chrono::milliseconds>(KEPT_ELEMENTS_FRESH_FOR - age);
  }
  log::info(
      "kept TLEs loaded",
      {{"count", start.entries.size()},
       {"format", core::to_string(start.format)},
       {"age_s", std::chrono::duration_cast<std::chrono::seconds>(age).count()},
       {"download_in_s",
        std::chrono::duration_cast<std::chrono::seconds>(start.first_download_after).count()}});
  return start;
}

}  // namespace orvane::app
