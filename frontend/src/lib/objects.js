// The grouped list of visible objects.
import { unique_keys } from './projection.js';
import { position_text, star_name } from './texts.js';

/** Brightest first; Array.prototype.sort is stable, so equal magnitudes keep their order. */
export function stars_by_magnitude(stars) {
  return [...stars].sort((a, b) => a.mag - b.mag);
}

function rows(items, key_of, name_of, kind) {
  const keys = unique_keys(items, key_of);
  return items.map((item, i) => ({
    key: keys[i],
    name: name_of(item),
    kind,
    position: position_text(item.altitude_deg, item.azimuth_deg),
  }));
}

/** Groups to show, each only when it has members; an empty result means "waiting". */
export function visible_groups(sky) {
  const bodies = sky?.celestials ?? [];
  const satellites = sky?.satellites ?? [];
  const stars = stars_by_magnitude(sky?.stars ?? []);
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
  if (stars.length) {
    groups.push({ id: 'stars', title: `Stars (${stars.length})`, rows: rows(stars, (s) => s.hip, star_name, 'star') });
  }
  return groups;
}
