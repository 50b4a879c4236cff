import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { analytics_tag } from './src/lib/analytics.js';

// Build-time settings; every one is empty unless the environment sets it, so a
// default build reports to nobody and links to no site that may not exist.
const ANALYTICS_ORIGIN = process.env.ANALYTICS_ORIGIN ?? '';
const ANALYTICS_SITE_ID = process.env.ANALYTICS_SITE_ID ?? '';
const ABOUT_SITE_ORIGIN = process.env.ABOUT_SITE_ORIGIN ?? '';

export default defineConfig({
  plugins: [
    svelte(),
    {
      name: 'orvane-analytics',
      transformIndexHtml: (html) => html.replace('<!--analytics-->', analytics_tag(ANALYTICS_ORIGIN, ANALYTICS_SITE_ID)),
    },
  ],
  define: {
    __ABOUT_SITE_ORIGIN__: JSON.stringify(ABOUT_SITE_ORIGIN),
  },
  build: {
    outDir: 'build',
    emptyOutDir: true,
    assetsDir: '_app/immutable',
    rollupOptions: {
      output: {
        // The framework runtime in its own chunk: cached across page changes and
        // preloaded in parallel with the page's own code.
        manualChunks: (id) => (id.includes('node_modules/svelte') ? 'runtime' : undefined),
      },
    },
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.js'],
    // Tests put stand-ins in the place of fetch, EventSource or localStorage; each test
    // starts with the real ones.
    unstubGlobals: true,
    // Component tests mount the whole page; on a busy 2-core machine that can take more than
    // the default 5 s without anything being wrong.
    testTimeout: 30000,
  },
});
