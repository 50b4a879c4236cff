import { describe, expect, it } from 'vitest';
import { geoContains } from 'd3-geo';
import {
  WHOLE_WORLD,
  WORLD_HEIGHT,
  WORLD_WIDTH,
  centre_line_coords,
  dots_path,
  centre_line_text,
  footprint_area,
  nearest_line_point,
  osm_url,
  strip_outline,
  transit_view,
  nearest_dot,
  next_pass_of,
  pan_by,
  place_text,
  shade_bands,
  step_dot,
  subpoint_rows,
  track_arrows,
  track_pieces,
  view_of,
  world_choice,
  world_card_texts,
  world_projection,
  zoom_about,
} from './world.js';

describe('world projection and its view', () => {
  it('shows the whole world edge to edge at zoom 1', () => {
    const p = world_projection(WHOLE_WORLD);
    const cases = [
      [
        [0, 0],
        [WORLD_WIDTH / 2, WORLD_HEIGHT / 2],
      ],
      [
        [-180, 90],
        [0, 0],
      ],
      [
        [90, -45],
        [540, 270],
      ],
    ];
    for (const [place, xy] of cases) {
      const [x, y] = p(place);
      expect(x).toBeCloseTo(xy[0], 6);
      expect(y).toBeCloseTo(xy[1], 6);
    }
  });

  it('keeps the point under the pointer where it is while zooming', () => {
    const before = world_projection(WHOLE_WORLD);
    const place = before.invert([600, 100]);
    const zoomed = zoom_about(WHOLE_WORLD, 2, 600, 100);
    const [x, y] = world_projection(zoomed)(place);
    expect(x).toBeCloseTo(600, 6);
    expect(y).toBeCloseTo(100, 6);
  });

  it('never shows beyond a pole, and wraps in longitude', () => {
    const cases = [
      { what: 'dragged far south at zoom 1', view: pan_by(WHOLE_WORLD, 0, -500), lat: 0 },
      { what: 'dragged north at zoom 4', view: pan_by({ lon: 0, lat: 0, zoom: 4 }, 0, 5000), lat: 67.5 },
      { what: 'centred on the pole', view: view_of(90, 0, 8), lat: 78.75 },
    ];
    for (const c of cases) expect(c.view.lat, c.what).toBeCloseTo(c.lat, 9);
    expect(pan_by({ lon: 170, lat: 0, zoom: 1 }, -40, 0).lon).toBeCloseTo(-170, 9);
    expect(zoom_about(WHOLE_WORLD, 0.1).zoom).toBe(1);
    expect(zoom_about(WHOLE_WORLD, 1e6).zoom).toBe(256);
  });
});

describe('day and night', () => {
  it('shades nothing at the Sun and every band opposite it', () => {
    const sun = { latitude_deg: 10, longitude_deg: 170 };
    const bands = shade_bands(sun);
    expect(bands.map((b) => b.name)).toEqual(['civil twilight', 'nautical twilight', 'astronomical twilight', 'night']);
    const cases = [
      { what: 'under the Sun', place: [170, 10], inside: 0 },
      { what: 'opposite the Sun, across the antimeridian', place: [-10, -10], inside: 4 },
      // 95 degrees from the Sun: the Sun 5 degrees down, civil twilight.
      { what: 'civil twilight', place: [170, -85], inside: 1 },
      // 105 degrees, over the south pole: 15 down, nautical twilight.
      { what: 'nautical twilight', place: [-10, -85], inside: 3 },
    ];
    for (const c of cases) {
      const inside = bands.filter((b) => geoContains(b.area, c.place)).length;
      expect(inside, c.what).toBe(c.inside);
    }
    expect(shade_bands(null)).toEqual([]);
    expect(shade_bands({ latitude_deg: NaN, longitude_deg: 0 })).toEqual([]);
  });

  it('draws the footprint as its ground radius', () => {
    // 2252 km on the 6371-km sphere is 20.26 degrees of arc.
    const area = footprint_area(0, 179, 2252.4);
    expect(geoContains(area, [-161, 0])).toBe(true); // 20 degrees east, across the antimeridian
    expect(geoContains(area, [-160, 0])).toBe(false);
    expect(footprint_area(0, 0, 0)).toBeNull();
    expect(footprint_area(NaN, 0, 100)).toBeNull();
  });
});

describe('the sub-point table', () => {
  it('reads rows by their columns and leaves out the bad ones', () => {
    const answer = {
      columns: ['norad_id', 'latitude_deg', 'longitude_deg', 'altitude_km', 'sunlit'],
      rows: [[25544, 51.2, -0.3, 418.2, 1], [1, null, 0, 0, 0], 'junk', [2, 0, 180, 35786.1, 0]],
    };
    expect(subpoint_rows(answer)).toEqual([
      { norad_id: 25544, lat: 51.2, lon: -0.3, alt_km: 418.2, sunlit: true },
      { norad_id: 2, lat: 0, lon: 180, alt_km: 35786.1, sunlit: false },
    ]);
    for (const bad of [null, {}, { columns: ['x'], rows: [[1]] }]) expect(subpoint_rows(bad)).toEqual([]);
  });

  it('draws the sunlit and the shadowed dots as one path each', () => {
    const dots = [
      { x: 10, y: 20.04, sunlit: true },
      { x: 1.25, y: 3, sunlit: false },
      { x: 700, y: 359.96, sunlit: true },
    ];
    expect(dots_path(dots, true)).toBe('M10.0 20.0h0M700.0 360.0h0');
    expect(dots_path(dots, false)).toBe('M1.3 3.0h0');
    expect(dots_path([], true)).toBe('');
  });

  it('finds the dot nearest the pointer within reach', () => {
    const dots = [
      { x: 10, y: 10, id: 'a' },
      { x: 14, y: 10, id: 'b' },
    ];
    expect(nearest_dot(dots, 13, 10, 5)?.id).toBe('b');
    expect(nearest_dot(dots, 100, 100, 5)).toBeNull();
  });
});

describe('the ground track', () => {
  const at = (s) => new Date(Date.UTC(2027, 0, 4, 12, 0, s)).toISOString();
  const point = (s, lon, sunlit) => ({ utc: at(s), latitude_deg: 0, longitude_deg: lon, sunlit });

  it('cuts where past turns future, sunlight shadow, and the pass begins and ends', () => {
    const points = [point(0, 0, true), point(10, 1, true), point(20, 2, false), point(30, 3, false), point(40, 4, false), point(50, 5, false)];
    const now = Date.parse(at(15));
    const pass = { rise_ms: Date.parse(at(40)), set_ms: Date.parse(at(50)) };
    const pieces = track_pieces(points, now, pass);
    expect(pieces.map((p) => [p.future, p.sunlit, p.pass, p.line.coordinates.map((c) => c[0])])).toEqual([
      [false, true, false, [0, 1]],
      [true, false, false, [1, 2, 3]],
      [true, false, true, [3, 4, 5]],
    ]);
  });

  it('skips points it cannot read and pieces of one point', () => {
    expect(track_pieces([point(0, 0, true), { utc: 'never' }, point(10, 1, true)], 0, null)).toHaveLength(1);
    expect(track_pieces([point(0, 0, true)], 0, null)).toEqual([]);
    expect(track_pieces(null, 0, null)).toEqual([]);
  });

  it('points arrows along the future track, never across the map edge', () => {
    const p = world_projection(WHOLE_WORLD);
    const project = (c) => p(c);
    const points = [point(0, 170, true), point(10, 175, true), point(20, 179, true), point(30, -177, true)];
    const arrows = track_arrows(points, 0, project, 1);
    expect(arrows).toHaveLength(2); // the step from 179 to -177 wraps round the map
    expect(arrows[0].angle_deg).toBeCloseTo(0, 6); // eastward
  });
});

describe('texts', () => {
  it('writes a place and a card', () => {
    expect(place_text(51.2, -0.3)).toBe('51.20° N, 0.30° W');
    const row = { norad_id: 25544, lat: -10, lon: 20, alt_km: 418.2, sunlit: false };
    const sky = { satellites: [{ name: 'ISS (ZARYA)', altitude_deg: 41.23, azimuth_deg: 200 }] };
    expect(world_card_texts(row, 'ISS (ZARYA)', sky)).toEqual({
      title: 'ISS (ZARYA)',
      kind: 'Satellite',
      lines: ['10.00° S, 20.00° E', 'Height 418 km', "In Earth's shadow", 'Up here: altitude 41.2°, azimuth 200.0°'],
      passes: 'ISS (ZARYA)',
    });
    expect(world_card_texts(row, null, sky).title).toBe('Catalogue number 25544');
  });
});

describe('the next pass', () => {
  it('is the first one not yet over', () => {
    const result = {
      sightings: [
        { rise_utc: '2027-01-04T10:00:00Z', set_utc: '2027-01-04T10:10:00Z' },
        { rise_utc: '2027-01-04T11:30:00Z', set_utc: '2027-01-04T11:40:00Z' },
      ],
    };
    const cases = [
      { now: '2027-01-04T09:00:00Z', rise: '2027-01-04T10:00:00Z' },
      { now: '2027-01-04T10:05:00Z', rise: '2027-01-04T10:00:00Z' },
      { now: '2027-01-04T10:10:00Z', rise: '2027-01-04T11:30:00Z' },
      { now: '2027-01-04T12:00:00Z', rise: null },
    ];
    for (const c of cases) expect(next_pass_of(result, Date.parse(c.now))?.rise_utc ?? null, c.now).toBe(c.rise);
    expect(next_pass_of(null, 0)).toBeNull();
  });
});

describe('a transit event on the world map', () => {
  const event = {
    centre_line: [
      [33.7, -84.5],
      [33.7, -84.4],
      [null, 1],
      [33.7, -84.3],
    ],
    centre_line_km: 14.68,
    centre_line_azimuth_deg: 136.6,
    strip_half_width_km: 2.89,
  };
  const observer = { latitude_deg: 33.749, longitude_deg: -84.388 };

  it('reads the line as [lon, lat] and finds its point nearest the observer', () => {
    const coords = centre_line_coords(event);
    expect(coords).toEqual([
      [-84.5, 33.7],
      [-84.4, 33.7],
      [-84.3, 33.7],
    ]);
    expect(nearest_line_point(coords, observer)).toEqual([-84.4, 33.7]);
    expect(centre_line_coords({})).toEqual([]);
  });

  it('outlines the strip its half-width either side, across the line', () => {
    const ring = strip_outline(centre_line_coords(event), 2.89);
    expect(ring).toHaveLength(6);
    // An east-west line: the left side is north by 2.89 km, the right side south.
    const km_per_degree = (6371 * Math.PI) / 180;
    expect((ring[0][1] - 33.7) * km_per_degree).toBeCloseTo(2.89, 6);
    expect((ring[5][1] - 33.7) * km_per_degree).toBeCloseTo(-2.89, 6);
    expect(ring[0][0]).toBeCloseTo(-84.5, 9);
    expect(strip_outline([[0, 0]], 1)).toBeNull();
    expect(strip_outline(centre_line_coords(event), 0)).toBeNull();
  });

  it('zooms to the observer, links the spot and says how far it is', () => {
    const v = transit_view(event, observer);
    expect(v.lat).toBeCloseTo(33.749, 9);
    expect(v.lon).toBeCloseTo(-84.388, 9);
    // 3 x (14.68 + 55) km across: 1.88 degrees of the 360.
    expect(v.zoom).toBeCloseTo(360 / ((3 * 69.68 * 180) / (6371 * Math.PI)), 6);
    expect(osm_url(33.7, -84.4)).toBe('https://www.openstreetmap.org/?mlat=33.70000&mlon=-84.40000#map=14/33.70000/-84.40000');
    expect(centre_line_text(event, () => 'SE')).toBe('The centre line passes 14.7 km from you (SE); the disc is crossed within 2.9 km of it.');
    expect(centre_line_text({ centre_line_km: null }, () => 'SE')).toBe('No centre line on the ground near you.');
  });
});

describe('the satellite the world follows', () => {
  it("is the pass panel's, by number, else the ISS", () => {
    const cases = [
      { sightings: { name: 'STARLINK-1', norad_id: 44235 }, want: '44235' },
      { sightings: { name: 'FIXTURE SSO' }, want: 'FIXTURE SSO' },
      { sightings: null, want: '25544' },
      { sightings: { name: '', norad_id: 'x' }, want: '25544' },
    ];
    for (const c of cases) expect(world_choice(c.sightings)).toBe(c.want);
  });
});

describe('walking the dots with the keys', () => {
  it('goes west to east, wraps round, and starts at the first', () => {
    const dots = [
      { norad_id: 3, x: 300, y: 10 },
      { norad_id: 1, x: 100, y: 50 },
      { norad_id: 2, x: 100, y: 20 },
    ];
    const cases = [
      { from: null, step: 1, want: 2 },
      { from: 2, step: 1, want: 1 },
      { from: 1, step: 1, want: 3 },
      { from: 3, step: 1, want: 2 },
      { from: 2, step: -1, want: 3 },
      { from: 99, step: -1, want: 2 },
    ];
    for (const c of cases) expect(step_dot(dots, c.from, c.step)?.norad_id, `${c.from} ${c.step}`).toBe(c.want);
    expect(step_dot([], 1, 1)).toBeNull();
  });
});
