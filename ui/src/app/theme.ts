// The colour theme: the one in use, on the document's root element, which the style sheet reads. A stored
// "system" is resolved to the system's preference and kept in step with it while the page is open, so the
// style sheet holds each palette once rather than again under a media query.

import type { Theme } from './settings';

const LIGHT_QUERY = '(prefers-color-scheme: light)';

let chosen: Theme = 'dark';
let followingSystem = false;

function showTheme(): void {
  document.documentElement.dataset.theme = resolvedTheme(chosen, systemPrefersLight());
}

export function applyTheme(theme: Theme): void {
  chosen = theme;
  if (!followingSystem && typeof window.matchMedia === 'function') {
    followingSystem = true;
    window.matchMedia(LIGHT_QUERY).addEventListener('change', showTheme);
  }
  showTheme();
}

export function systemPrefersLight(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(LIGHT_QUERY).matches;
}

export function resolvedTheme(theme: Theme, systemLight: boolean): 'dark' | 'light' {
  return theme === 'system' ? (systemLight ? 'light' : 'dark') : theme;
}

// What the switch stores: the opposite of the theme in use.
export function switchedTheme(theme: Theme, systemLight: boolean): Theme {
  return resolvedTheme(theme, systemLight) === 'dark' ? 'light' : 'dark';
}
