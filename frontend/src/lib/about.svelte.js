// The about screen's behaviour: open state, keys, and the version from the health endpoint.

export const HEALTH_URL = '/api/v1/health';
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

export async function fetch_version(fetchImpl) {
  try {
    const response = await fetchImpl(HEALTH_URL);
    if (!response.ok) return '...';
    const body = await response.json();
    return String(body?.version ?? 'dev');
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

  async load_version(fetchImpl = (input, init) => globalThis.fetch(input, init)) {
    this.version = await fetch_version(fetchImpl);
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
