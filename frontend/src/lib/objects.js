// The grouped list of visible objects.
import { unique_keys } from './projection.js';
import { position_text, star_name } from './texts.js';

function rows(items, key_of, name_of, kind) {
  const keys = unique_keys(items, key_of);
  return items.map((item, i) => ({
    key: keys[i],
    name: name_of(item),
    kind,
    position: position_text(item.altitude_deg, item.azimuth_deg),
  }));
}

/** A star's row; its own fields ride along for the map's card. */
export function star_row(star, key, position = position_text(star.altitude_deg, star.azimuth_deg)) {
  return {
    key,
    name: star_name(star),
    kind: 'star',
    position,
    hip: star.hip,
    mag: star.mag,
    altitude_deg: star.altitude_deg,
    azimuth_deg: star.azimuth_deg,
  };
}

/** Comparator of indices into `stars` for the star rows' order: brightest first, equal magnitudes in snapshot order. */
export const brighter = (stars) => (a, b) => stars[a].mag - stars[b].mag || a - b;

/**
 * Groups to show, each only when it has members; an empty result means "waiting". The
 * sky is a snapshot summary (star_count instead of the star list, see sky_feed.js): the
 * star group comes with rows null, its rows being kept apart, as a list model.
 */
export function visible_groups(sky) {
  const bodies = sky?.celestials ?? [];
  const satellites = sky?.satellites ?? [];
  const groups = [];
  if (bodies.length) {
    groups.push({
      id: 'bodies',
      title: 'Celestial Bodies',
      rows: rows(
        bodies,
        (b) => b.body,
        (b) => b.body,
        'body',
      ).map((r) => ({ ...r, kind: `body-${r.name.toLowerCase()}` })),
    });
  }
  if (satellites.length) {
    groups.push({
      id: 'satellites',
      title: `Satellites (${satellites.length})`,
      rows: rows(
        satellites,
        (s) => s.name,
        (s) => s.name,
        'sat',
      ),
    });
  }
  if (sky?.star_count > 0) {
    groups.push({ id: 'stars', title: `Stars (${sky.star_count})`, rows: null });
  }
  return groups;
}
