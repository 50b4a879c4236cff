// Kept apart so that only the page, not the tests, asks the bundler for the worker.
export const start_sky_worker = () => (typeof Worker === 'function' ? new Worker(new URL('./sky_worker.js', import.meta.url), { type: 'module' }) : null);
