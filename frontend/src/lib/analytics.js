// The usage-analytics tag is written into the page only when both settings are
// given at build time; otherwise the page contacts nobody.

function attr(value) {
  return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

export function analytics_tag(origin, site_id) {
  if (!origin || !site_id) return '';
  const src = `${origin.replace(/\/+$/, '')}/script.js`;
  return `<script defer src="${attr(src)}" data-website-id="${attr(site_id)}"></script>`;
}
