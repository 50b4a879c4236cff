import { afterEach, describe, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import SkyMap from './SkyMap.svelte';
import { ListModel } from '../lib/list_delta.js';
import { SkyFeed } from '../lib/sky_feed.js';

afterEach(cleanup);

const star = (hip, altitude_deg, azimuth_deg) => ({ hip, name: null, mag: 2, altitude_deg, azimuth_deg });

test('before a snapshot only the grid is drawn', () => {
  const { container } = render(SkyMap, { sky: null });
  const svg = container.querySelector('svg.skymap');
  expect(svg.getAttribute('aria-label')).toBe('local sky map');
  expect(svg.getAttribute('viewBox')).toBe('0 0 720 720');
  expect(svg.querySelectorAll('.stars circle, .satellites g, .bodies g')).toHaveLength(0);
  expect([...svg.querySelectorAll('text.compass')].map((t) => t.textContent)).toEqual(['N', 'E', 'S', 'W']);
});

test('a new snapshot moves existing marks instead of rebuilding them', async () => {
  const star_marks = new ListModel();
  const feed = new SkyFeed(
    (m) => star_marks.apply(m.marks),
    () => 0,
  );
  feed.stream({ stars: [star(1, 90, 0), star(2, 0, 90)] });
  const { container } = render(SkyMap, { sky: null, star_marks });
  const first = container.querySelector('[data-key="1"]');
  expect(first.getAttribute('cx')).toBe('360');
  feed.stream({ stars: [star(1, 0, 180), star(3, 10, 10), star(2, 0, 90)] });
  const moved = container.querySelector('[data-key="1"]');
  expect(moved).toBe(first);
  expect(Number(moved.getAttribute('cy'))).toBeCloseTo(680, 6);
  expect([...container.querySelectorAll('.stars circle')].map((c) => c.getAttribute('data-key'))).toEqual(['1', '3', '2']);
  feed.stream({ stars: [star(3, 10, 10)] });
  expect([...container.querySelectorAll('.stars circle')].map((c) => c.getAttribute('data-key'))).toEqual(['3']);
});

test('satellites that share a name are all drawn with their labels; bodies below the horizon are not', () => {
  const sat = { name: 'STARLINK-1', altitude_deg: 30, azimuth_deg: 45 };
  const { container } = render(SkyMap, {
    sky: {
      satellites: [sat, { ...sat, azimuth_deg: 50 }],
      celestials: [
        { body: 'Moon', altitude_deg: 45, azimuth_deg: 180 },
        { body: 'Sun', altitude_deg: -1, azimuth_deg: 90 },
      ],
    },
  });
  expect([...container.querySelectorAll('.satellite text')].map((t) => t.textContent)).toEqual(['STARLINK-1', 'STARLINK-1']);
  const bodies = container.querySelectorAll('.body');
  expect(bodies).toHaveLength(1);
  expect(bodies[0].classList.contains('body-moon')).toBe(true);
  const moon = bodies[0].querySelector('circle');
  expect([moon.getAttribute('cx'), moon.getAttribute('cy'), moon.getAttribute('r')]).toEqual(['360', '520', '8']);
});

describe('identify cards', () => {
  // The map takes a snapshot as the page hands it: the summary, its stars in two models.
  const star_marks = new ListModel();
  const star_rows = new ListModel();
  let sky;
  new SkyFeed(
    (m) => {
      star_marks.apply(m.marks);
      star_rows.apply(m.rows);
      sky = m.sky;
    },
    () => 0,
  ).stream({
    stars: [{ hip: 71683, name: null, mag: -0.01, altitude_deg: 90, azimuth_deg: 0 }],
    satellites: [{ name: 'ISS (ZARYA)', altitude_deg: 0, azimuth_deg: 90 }],
    celestials: [{ body: 'Moon', altitude_deg: 45, azimuth_deg: 180 }],
  });
  const card = () => screen.queryByRole('tooltip');

  test('hovering a mark shows its card; moving away hides it', async () => {
    vi.useFakeTimers();
    try {
      const { container } = render(SkyMap, { sky, star_marks, star_rows });
      const svg = container.querySelector('svg.skymap');
      // jsdom lays nothing out: the map is drawn at its natural 720 px here.
      svg.getBoundingClientRect = () => /** @type {DOMRect} */ ({ left: 0, top: 0, width: 720, height: 720 });
      await fireEvent.pointerMove(svg, { clientX: 363, clientY: 358 });
      expect(card().textContent).toContain('HIP 71683');
      expect(card().textContent).toContain('Magnitude -0.01');
      await fireEvent.pointerMove(svg, { clientX: 100, clientY: 600 });
      expect(card()).not.toBeNull();
      await vi.advanceTimersByTimeAsync(1000);
      expect(card()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  test('mirrored, east is on the left: the compass, the pointer and the card follow the flipped marks', async () => {
    const { container } = render(SkyMap, { sky, star_marks, star_rows, mirrored: true });
    const svg = container.querySelector('svg.skymap');
    svg.getBoundingClientRect = () => /** @type {DOMRect} */ ({ left: 0, top: 0, width: 720, height: 720 });
    const east = [...svg.querySelectorAll('text.compass')].find((t) => t.textContent === 'E');
    expect(Number(east.getAttribute('x'))).toBeLessThan(360);
    expect(svg.querySelector('g.marks').getAttribute('transform')).toBe('matrix(-1 0 0 1 720 0)');
    // The ISS sits on the eastern horizon: drawn at x 680 in the layer, seen at x 40.
    await fireEvent.pointerMove(svg, { clientX: 680, clientY: 360 });
    expect(card()).toBeNull();
    await fireEvent.pointerMove(svg, { clientX: 41, clientY: 360 });
    expect(card().textContent).toContain('ISS (ZARYA)');
    expect(card().getAttribute('style')).toContain('left: 40px');
  });

  test('a click pins the card: moving on keeps it, Escape lets it go', async () => {
    const { container } = render(SkyMap, { sky, star_marks, star_rows });
    const svg = container.querySelector('svg.skymap');
    svg.getBoundingClientRect = () => /** @type {DOMRect} */ ({ left: 0, top: 0, width: 720, height: 720 });
    await fireEvent.pointerDown(svg, { clientX: 363, clientY: 358, pointerType: 'mouse' });
    expect(card().textContent).toContain('HIP 71683');
    await fireEvent.pointerMove(svg, { clientX: 360, clientY: 520, pointerType: 'mouse' });
    expect(card().textContent).toContain('HIP 71683');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(card()).toBeNull();
  });

  test('the keyboard walks the marks from the focus button; Escape hides the card; a satellite card links to its passes', async () => {
    const asked = [];
    render(SkyMap, { sky, star_marks, star_rows, onpasses: (name) => asked.push(name) });
    const button = screen.getByRole('button', { name: /Objects on the map/ });
    await fireEvent.focus(button);
    expect(card().textContent).toMatch(/^Moon\s*Moon\s*Altitude 45.0°\s*Azimuth 180.0° S/);
    expect(button.getAttribute('aria-describedby')).toBe(card().id);
    await fireEvent.keyDown(button, { key: 'ArrowRight' });
    expect(card().textContent).toContain('Satellite');
    await fireEvent.keyDown(button, { key: 'End' });
    expect(card().textContent).toContain('HIP 71683');
    await fireEvent.keyDown(button, { key: 'ArrowLeft' });
    expect(card().textContent).toContain('Satellite');
    await fireEvent.click(screen.getByRole('link', { name: 'Passes' }));
    await fireEvent.keyDown(button, { key: 'Enter' });
    expect(asked).toEqual(['ISS (ZARYA)', 'ISS (ZARYA)']);
    await fireEvent.keyDown(button, { key: 'Escape' });
    expect(card()).toBeNull();
  });

  test('a ring is drawn around the requested mark, and nothing for an object off the map', async () => {
    const { rerender } = render(SkyMap, { sky, ring: { kind: 'body', key: 'Moon' } });
    const ring = screen.getByTestId('map-ring');
    expect([ring.getAttribute('cx'), ring.getAttribute('cy')]).toEqual(['360', '520']);
    await rerender({ sky, ring: { kind: 'body', key: 'Sun' } });
    expect(screen.queryByTestId('map-ring')).toBeNull();
  });
});

test('the map says when it draws only the highest of more satellites above the horizon', async () => {
  const sats = Array.from({ length: 3 }, (_, i) => ({ name: `S${i}`, altitude_deg: 10 + i, azimuth_deg: 0 }));
  const sky = { observer: null, celestials: [], satellites: sats, tle_count: 5000 };
  const view = render(SkyMap, { sky });
  expect(screen.queryByTestId('satellite-cap')).toBeNull();
  await view.rerender({ sky: { ...sky, satellites_above_horizon: 1870 } });
  expect(screen.getByTestId('satellite-cap').textContent).toBe('showing 3 of 1,870 satellites above the horizon');
});

describe('labels', () => {
  const overlap = (a, b) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  /** The box of a drawn label, from its place, anchor, size and the same width estimate the map uses without a canvas. */
  function box(/** @type {Element} */ t) {
    const size = Number(t.getAttribute('font-size'));
    const w = t.textContent.length * size * (t.getAttribute('font-weight') === '600' ? 0.64 : 0.6);
    const x = Number(t.getAttribute('x'));
    const y = Number(t.getAttribute('y'));
    const anchor = t.getAttribute('text-anchor') ?? 'start';
    const x0 = anchor === 'end' ? x - w : anchor === 'middle' ? x - w / 2 : x;
    return { x0, x1: x0 + w, y0: y - size * 0.75, y1: y + size * 0.2, name: t.textContent };
  }
  const labels = (/** @type {Element} */ c) => [...c.querySelectorAll('.satellite text, .body text')].map(box);

  test("Mercury beside the Sun: both labels drawn, apart; satellites' labels stay inside the map and apart", () => {
    const { container } = render(SkyMap, {
      sky: {
        celestials: [
          { body: 'Sun', altitude_deg: 20, azimuth_deg: 180 },
          { body: 'Mercury', altitude_deg: 20, azimuth_deg: 178.6 },
        ],
        satellites: [
          { name: 'STARLINK-1017', altitude_deg: 0.5, azimuth_deg: 95 },
          { name: 'STARLINK-1018', altitude_deg: 0.6, azimuth_deg: 95.4 },
          { name: 'ISS (ZARYA)', altitude_deg: 60, azimuth_deg: 45 },
          { name: 'CSS (TIANHE)', altitude_deg: 60.5, azimuth_deg: 45.5 },
        ],
      },
    });
    const drawn = labels(container);
    expect(drawn.map((b) => b.name).sort()).toEqual(expect.arrayContaining(['Mercury', 'Sun', 'ISS (ZARYA)', 'STARLINK-1017']));
    for (let i = 0; i < drawn.length; i++) {
      expect(drawn[i].x0 >= 0 && drawn[i].x1 <= 720, `${drawn[i].name} inside the view`).toBe(true);
      for (let j = i + 1; j < drawn.length; j++) expect(overlap(drawn[i], drawn[j]), `${drawn[i].name} / ${drawn[j].name}`).toBe(false);
    }
  });

  test('the 0° label stands clear of the east letter', () => {
    const { container } = render(SkyMap, { sky: null });
    const zero = [...container.querySelectorAll('text.ring-label')].find((t) => t.textContent === '0°');
    const east = [...container.querySelectorAll('text.compass')].find((t) => t.textContent === 'E');
    expect(overlap(box(zero), { ...box(east), x0: box(east).x0 - 16 * 0.3 })).toBe(false);
  });
});
