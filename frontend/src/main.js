import { mount } from 'svelte';
import './palette.css';
import './app.css';
import SkyPage from './components/SkyPage.svelte';

mount(SkyPage, { target: document.getElementById('app') });
