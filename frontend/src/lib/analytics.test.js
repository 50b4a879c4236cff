import { expect, test } from 'vitest';
import { analytics_tag } from './analytics.js';

test.each([
  ['', '', ''],
  ['https://stats.example', '', ''],
  ['', 'site-1', ''],
  ['https://stats.example/', 'site-1', '<script defer src="https://stats.example/script.js" data-website-id="site-1"></script>'],
  ['https://stats.example', 'a"b<c', '<script defer src="https://stats.example/script.js" data-website-id="a&quot;b&lt;c"></script>'],
])('origin "%s", site "%s"', (origin, site, tag) => {
  expect(analytics_tag(origin, site)).toBe(tag);
});
