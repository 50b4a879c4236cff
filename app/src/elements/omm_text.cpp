/*
 * Writes element sets as one JSON array with an object per entry, in the order given. The writer
 * appends straight to the returned string, so each array and object opened must be closed before
 * the text is complete; no entries give an empty array.
 */
#include "elements/omm_text.hpp"

#include <cstdint>

#include "json/writer.hpp"
#include "orvane/core/sat/omm.hpp"

namespace orvane::app {

std::string omm_json_text(std::span<const core::TleEntry> entries, bool with_groups) {
  std::string out;
  // Only an estimate that spares reallocations: 100 entries reserve 42,000 bytes, and the string
  // still grows if the records turn out longer.
  out.reserve(entries.size() * 420);
  json::JsonWriter w(out);
  w.begin_array();
  for (const core::TleEntry& t : entries) {
    const core::ElementSet& e = t.elements;
    // Whatever is neither classified nor secret is written as "U", so there is no case without a
    // letter.
    const char* classification = e.classification == core::Classification::classified ? "C"
                                 : e.classification == core::Classification::secret   ? "S"
                                                                                      : "U";
    w.begin_object()
        .member("OBJECT_NAME", t.name)
        .member("OBJECT_ID", e.international_designator)
        .member("EPOCH", core::omm_epoch_text(e.epoch_utc))
        .member("MEAN_MOTION", e.mean_motion_rev_per_day)
        .member("ECCENTRICITY", e.eccentricity)
        .member("INCLINATION", e.inclination_deg)
        .member("RA_OF_ASC_NODE", e.right_ascension_deg)
        .member("ARG_OF_PERICENTER", e.argument_of_perigee_deg)
        .member("MEAN_ANOMALY", e.mean_anomaly_deg)
        .member("EPHEMERIS_TYPE", static_cast<std::uint64_t>(e.ephemeris_type))
        .member("CLASSIFICATION_TYPE", classification)
        .member("NORAD_CAT_ID", e.catalog_number)
        .member("ELEMENT_SET_NO", e.element_set_number)
        .member("REV_AT_EPOCH", e.revolution_number)
        .member("BSTAR", e.bstar)
        .member("MEAN_MOTION_DOT", e.mean_motion_dot)
        .member("MEAN_MOTION_DDOT", e.mean_motion_ddot);
    if (with_groups) {
      // Written even when the entry is in no group, as an empty array.
      w.key("groups").begin_array();
      for (const std::string& g : t.groups) w.value(g);
      w.end_array();
    }
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace orvane::app
