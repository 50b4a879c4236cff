// Replaced at build time (vite.config.js): the program's own web site, or ''.
declare const __ABOUT_SITE_ORIGIN__: string;
