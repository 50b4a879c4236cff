// The pass panel's behaviour: requests, the one delayed retry, the picker.

export const BUILTIN_CANDIDATES = ['ISS', 'HST', 'TIANGONG', 'STARLINK', 'COSMOS', 'NOAA', 'METEOR', 'SL-16', 'SL-14', 'SL-8', 'GOES'];
export const RETRY_DELAY_MS = 5000;
export const MIN_ALT_DEG = 10;

export function pass_url(name, days) {
  return `/api/v1/passes/${encodeURIComponent(name)}?days=${days}&min_alt=${MIN_ALT_DEG}`;
}

function by_code_units(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function build_candidates(sky) {
  const names = [...BUILTIN_CANDIDATES, ...(sky?.satellites ?? []).map((s) => s.name)];
  return [...new Set(names.filter((n) => typeof n === 'string'))].sort(by_code_units);
}

export function filter_candidates(candidates, search) {
  const needle = search.toLowerCase();
  return needle === '' ? candidates : candidates.filter((c) => c.toLowerCase().includes(needle));
}

export function is_not_found(error) {
  return typeof error === 'string' && error.includes('not found');
}

/** One request, turned into what the panel should show. */
export async function request_passes(fetchImpl, name, days) {
  let response;
  try {
    response = await fetchImpl(pass_url(name, days));
    if (response.ok) return { result: await response.json() };
    const text = await response.text();
    try {
      const body = JSON.parse(text);
      return { result: null, error: body?.error ?? null };
    } catch {
      return { result: null, error: text };
    }
  } catch (err) {
    // The previous result stays: only the error replaces the list.
    return { error: err?.message || String(err) };
  }
}

export class PassPanelState {
  result = $state.raw(null);
  loading = $state(false);
  error = $state(null);
  days = $state(14);
  selected = $state('ISS');
  search = $state('');
  picker_open = $state(false);
  candidates = $state.raw([]);

  #fetch;
  #schedule;
  #cancel;
  #get_sky;
  #retry = null;

  /**
   * @param {{ fetchImpl?: (input: string, init?: RequestInit) => Promise<Response>, schedule?: (fn: () => void, ms: number) => any,
   *   cancel?: (id: any) => void, get_sky?: () => any }} [options]
   */
  constructor({ fetchImpl = (input, init) => globalThis.fetch(input, init), schedule = setTimeout, cancel = clearTimeout, get_sky = () => null } = {}) {
    this.#fetch = fetchImpl;
    this.#schedule = schedule;
    this.#cancel = cancel;
    this.#get_sky = get_sky;
  }

  get title() {
    return `${this.result ? this.result.satellite : this.selected} Passes`;
  }

  get options() {
    return filter_candidates(this.candidates, this.search);
  }

  get go_disabled() {
    return this.search.trim() === '';
  }

  async fetch_passes() {
    this.loading = true;
    this.error = null;
    this.picker_open = false;
    const outcome = await request_passes(this.#fetch, this.selected, this.days);
    if ('result' in outcome) this.result = outcome.result;
    this.error = outcome.error ?? null;
    this.loading = false;
  }

  /** The first request at mount; element sets may not have arrived yet, so one retry. */
  async start() {
    await this.fetch_passes();
    if (is_not_found(this.error)) {
      this.#retry = this.#schedule(() => {
        this.#retry = null;
        this.fetch_passes();
      }, RETRY_DELAY_MS);
    }
  }

  stop() {
    if (this.#retry !== null) this.#cancel(this.#retry);
    this.#retry = null;
  }

  toggle_picker() {
    this.picker_open = !this.picker_open;
    if (this.picker_open && this.candidates.length === 0) this.candidates = build_candidates(this.#get_sky());
  }

  set_days(days) {
    this.days = days;
    return this.fetch_passes();
  }

  select(name) {
    this.selected = name;
    this.search = '';
    this.picker_open = false;
    return this.fetch_passes();
  }

  go() {
    const name = this.search.trim();
    if (name !== '') return this.select(name);
  }
}
