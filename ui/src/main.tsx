import { render } from 'preact';
import { programPresent, realBridge } from './api';
import { App } from './app';
import { demoBridge } from './demo';
// The page's fonts: build.mjs writes their faces.
import 'virtual:fonts.css';
import { loadSettings, migrateLegacyKeys, pageStore } from './settings';
import './style.css';
import { applyTheme } from './theme';
import { PageModel } from './workflow/model';

const store = pageStore();
migrateLegacyKeys(store);
applyTheme(loadSettings(store).theme);

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');

const model = new PageModel({
  bridge: programPresent() ? realBridge() : demoBridge(),
  demoBridge,
  store,
});
render(<App model={model} store={store} />, root);
