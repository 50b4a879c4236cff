// The views beside the map: one satellite's passes (the page opens on it), tonight's sky,
// transits, the ground station's radio. A tab strip moved through with the arrow keys, Home and End, as a tab list is.
// A view is one entry: its tab's label and the component shown under it. Every view is handed
// the same props (the page's snapshot, the chosen pass and what to do with a choice) and
// takes those it needs; one that is not `eager` is first drawn when its tab is first chosen.
import PassPanel from '../components/PassPanel.svelte';
import TonightView from '../components/TonightView.svelte';
import TransitsView from '../components/TransitsView.svelte';
import RadioView from '../components/RadioView.svelte';
import { remember, remembered_choice } from './remember.js';

/** @type {{ id: string, label: string, component: import('svelte').Component<any>, eager: boolean }[]} */
export const VIEWS = [
  { id: 'one', label: 'One satellite', component: PassPanel, eager: true },
  { id: 'tonight', label: 'Tonight', component: TonightView, eager: false },
  { id: 'transits', label: 'Transits', component: TransitsView, eager: false },
  { id: 'radio', label: 'Radio', component: RadioView, eager: false },
];
const IDS = VIEWS.map((v) => v.id);
const VIEW_KEY = 'view';

/** The tab chosen last time, else the first. */
export function remembered_view() {
  return remembered_choice(VIEW_KEY, IDS, IDS[0]);
}

/** @param {string} id */
export function remember_view(id) {
  remember(VIEW_KEY, id);
}

/** The tab a key moves to from `current`, or null for a key a tab list leaves alone. */
export function tab_for_key(current, key) {
  const i = Math.max(0, IDS.indexOf(current));
  if (key === 'ArrowRight' || key === 'ArrowDown') return IDS[(i + 1) % IDS.length];
  if (key === 'ArrowLeft' || key === 'ArrowUp') return IDS[(i - 1 + IDS.length) % IDS.length];
  if (key === 'Home') return IDS[0];
  if (key === 'End') return IDS[IDS.length - 1];
  return null;
}
