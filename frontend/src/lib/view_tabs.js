// The views beside the map: one satellite's passes (the page opens on it), tonight's sky,
// transits. A tab strip moved through with the arrow keys, Home and End, as a tab list is.

export const VIEWS = [
  { id: 'one', label: 'One satellite' },
  { id: 'tonight', label: 'Tonight' },
  { id: 'transits', label: 'Transits' },
];
const IDS = VIEWS.map((v) => v.id);

/** The tab a key moves to from `current`, or null for a key a tab list leaves alone. */
export function tab_for_key(current, key) {
  const i = Math.max(0, IDS.indexOf(current));
  if (key === 'ArrowRight' || key === 'ArrowDown') return IDS[(i + 1) % IDS.length];
  if (key === 'ArrowLeft' || key === 'ArrowUp') return IDS[(i - 1 + IDS.length) % IDS.length];
  if (key === 'Home') return IDS[0];
  if (key === 'End') return IDS[IDS.length - 1];
  return null;
}
