// The about screen's behaviour: open state, keys, and the version from the health endpoint.

import { HEALTH_URL, get_json } from './api.js';

export const ELEMENT_SERVICE_BASE = 'https://celestrak.org';

/** Host name shown for the site link, or null when the build set no site. */
export function site_link(origin) {
  if (!origin) return null;
  try {
    return { href: origin, text: new URL(origin).hostname };
  } catch {
    return null;
  }
}

export async function fetch_version() {
  try {
    const answer = await get_json(HEALTH_URL);
    if (!answer.ok || answer.body === null) return '...';
    return String(answer.body?.version ?? 'dev');
  } catch {
    return '...';
  }
}

export class AboutState {
  open = $state(false);
  version = $state('...');

  toggle() {
    this.open = !this.open;
  }

  close() {
    this.open = false;
  }

  /** F1 toggles (and keeps the browser's own help away); Escape only closes. */
  handle_key(event) {
    if (event.key === 'F1') {
      event.preventDefault();
      this.toggle();
    } else if (event.key === 'Escape' && this.open) {
      this.close();
    }
  }

  async load_version() {
    this.version = await fetch_version();
  }
}

export function about_figures(sky) {
  if (!sky?.observer) return [];
  return [
    ['Observer', sky.observer.name],
    ['TLEs cached', String(sky.tle_count ?? 0)],
    ['Update', 'SSE ~3s'],
  ];
}
