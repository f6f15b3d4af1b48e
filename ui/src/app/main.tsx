import { render } from 'preact';
import { programPresent, realBridge } from '../bridge/api';
// The common style sheet comes before the features' own, which the screens import: theirs override it.
import './style.css';
import { App } from './app';
import './narrow.css';
import { demoBridge } from '../bridge/demo';
// The page's fonts: build.mjs writes their faces.
import 'virtual:fonts.css';
import { loadSettings, migrateLegacyKeys, pageStore } from './settings';
import { applyTheme } from './theme';
import { Players } from '../common/players';
import { PageModel } from './model';

const store = pageStore();
migrateLegacyKeys(store);
applyTheme(loadSettings(store).theme);

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');

// The players reach the program through whichever bridge the model uses at the time.
const players = new Players(() => model.bridge, store);
const model = new PageModel({
  bridge: programPresent() ? realBridge() : demoBridge(),
  demoBridge,
  store,
  stopPlayers: () => players.stopAll(),
});
render(<App model={model} store={store} players={players} />, root);
