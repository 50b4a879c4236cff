import { mount } from 'svelte';
import './palette.css';
import './app.css';
import './print.css';
import SkyPage from './components/SkyPage.svelte';
import { start_zone } from './lib/state/zone.svelte.js';
import { start_alerts } from './lib/state/alerts.svelte.js';
import { elements } from './lib/state/elements.svelte.js';

// The page's shared state lives as long as the page: the zone times are shown in, the pass
// alerts (whether or not the Settings dialog is open) and the element status.
start_zone();
start_alerts();
elements.follow();
mount(SkyPage, { target: document.getElementById('app') });
