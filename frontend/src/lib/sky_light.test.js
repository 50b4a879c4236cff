import { expect, test } from 'vitest';
import { hidden_stars_text, sky_light, star_opacity_in, sun_altitude_of } from './sky_light.js';
import { star_marks_layer } from './keyed_nodes.js';
import { ListModel } from './list_delta.js';
import { star_opacity, star_radius } from './projection.js';

test.each([
  // Sun's altitude, band, list's note
  [13.5, 'day', 'stars hidden: daylight'],
  [0, 'day', 'stars hidden: daylight'],
  [-0.5, 'civil', 'stars fainter than mag 1 hidden: civil twilight'],
  [-6, 'civil', 'stars fainter than mag 1 hidden: civil twilight'],
  [-6.01, 'nautical', 'stars fainter than mag 3.5 hidden: nautical twilight'],
  [-12.5, 'astronomical', 'stars fainter than mag 5 hidden: astronomical twilight'],
  [-18, 'astronomical', 'stars fainter than mag 5 hidden: astronomical twilight'],
  [-18.01, 'night', null],
  [-60, 'night', null],
  [null, 'night', null],
  [NaN, 'night', null],
])('Sun at %s°: %s sky, %s', (alt, band, note) => {
  const light = sky_light(alt);
  expect(light.band).toBe(band);
  expect(hidden_stars_text(light)).toBe(note);
});

const mark = (mag) => ({ key: mag, x: 0, y: 0, r: star_radius(mag), opacity: star_opacity(mag) });

test.each([
  // Sun's altitude, star's magnitude, hidden, opacity as a share of its own
  [13.5, -1.46, true, 1],
  [-3, 0.03, false, 0.5], // Vega in civil twilight: within a magnitude of the limit, dimmed
  [-3, -0.5, false, 1],
  [-3, 1, false, 0.5], // exactly at the limit: still drawn
  [-3, 1.25, true, 1],
  [-9, 3.4, false, 0.5],
  [-9, 2, false, 1],
  [-9, 4.2, true, 1],
  [-15, 5.5, true, 1],
  [-30, 5.5, false, 1],
])('Sun at %s°, star of mag %s: hidden %s, opacity ×%s', (alt, mag, hidden, share) => {
  const m = mark(mag);
  const opacity = star_opacity_in(m, sky_light(alt));
  if (hidden) expect(opacity).toBe(0);
  else expect(opacity).toBeCloseTo(m.opacity * share, 12);
});

test("the Sun's altitude: the snapshot's Sun, else the endpoint's for the same instant", () => {
  const at = '2027-01-05T10:54:00Z';
  const sun = { altitude_deg: -14.2, timestamp_utc: '2027-01-05T10:54:20Z' };
  expect(sun_altitude_of({ timestamp_utc: at, celestials: [{ body: 'Sun', altitude_deg: -1.5 }] }, sun)).toBe(-1.5);
  expect(sun_altitude_of({ timestamp_utc: at, celestials: [{ body: 'Moon', altitude_deg: 30 }] }, sun)).toBe(-14.2);
  // The answer of another moment (a chosen instant an hour away) tells nothing.
  expect(sun_altitude_of({ timestamp_utc: '2027-01-05T11:54:00Z', celestials: [] }, sun)).toBe(null);
  expect(sun_altitude_of({ timestamp_utc: at, celestials: [] }, null)).toBe(null);
  expect(sun_altitude_of(null, null)).toBe(null);
});

test('the star layer hides and dims by the light, and puts every mark back at night', () => {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'g');
  const model = new ListModel();
  const apply = star_marks_layer();
  model.subscribe((delta, items) => apply(svg, delta, items));
  model.apply({ reset: [mark(-1.46), mark(3), mark(4.5)] });
  const look = (/** @type {number} */ alt) => (/** @type {any} */ m) => star_opacity_in(m, sky_light(alt));
  const opacities = () => [...svg.children].map((c) => Number(c.getAttribute('fill-opacity')));
  // A mark drawn at opacity 0 is left out of the browser's layout and paint, and only it.
  const expect_hidden_as_drawn = () =>
    expect([...svg.children].map((c) => c.getAttribute('display'))).toEqual(opacities().map((o) => (o === 0 ? 'none' : null)));
  const night = opacities();
  expect_hidden_as_drawn();

  apply.set_look(look(-9));
  expect(opacities()).toEqual([night[0], night[1] / 2, 0]);
  expect_hidden_as_drawn();
  // A star that rises while the sky is light is drawn by the same light.
  model.apply({ removed: [], added: [[3, mark(5)]], changed: [] });
  expect(svg.children[3].getAttribute('fill-opacity')).toBe('0');
  expect_hidden_as_drawn();
  // One that moves stays hidden.
  const moved = { ...model.items[2], x: model.items[2].x + 1 };
  model.apply({ removed: [], added: [], changed: [[2, moved]] });
  expect(svg.children[2].getAttribute('cx')).toBe(String(moved.x));
  expect_hidden_as_drawn();

  apply.set_look(look(25));
  expect(opacities().every((o) => o === 0)).toBe(true);
  expect_hidden_as_drawn();
  apply.set_look(null);
  expect(opacities().slice(0, 3)).toEqual(night);
  expect_hidden_as_drawn();
  expect(svg.children).toHaveLength(4);
});
