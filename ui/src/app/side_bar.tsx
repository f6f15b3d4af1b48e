// The side bar: the product's name, every screen's item with its badge, Settings and the theme switch.

import { numberText } from '../common/format';
import { resolvedTheme, switchedTheme, systemPrefersLight } from './theme';
import type { Snapshot } from './model';
import { isWorkflowScreen, type ScreenId } from './state';
import { useModel } from '../common/hooks';
import { Icon } from '../common/icons';

interface NavItem {
  id: ScreenId;
  name: string;
}

// A titled group of side bar items, each given as [screen, name].
function navGroup(title: string, ...items: readonly (readonly [ScreenId, string])[]) {
  return { title, items: items.map(([id, name]): NavItem => ({ id, name })) };
}

const NAV_GROUPS: readonly { title: string; items: readonly NavItem[] }[] = [
  navGroup('Make', ['cutdowns', 'Cutdowns'], ['prepare', 'Prepare a folder']),
  navGroup('Deliver and check', ['delivery', 'Delivery checks'], ['given', 'Check a spec'], ['metadata', 'Metadata']),
  navGroup('Sounds', ['samples', 'Samples'], ['library', 'Library']),
  navGroup('Tools', ['convert', 'Convert'], ['batch', 'Batch']),
];

export const SCREEN_NAMES: Record<string, string> = Object.fromEntries(
  NAV_GROUPS.flatMap((group) => group.items.map((item) => [item.id, item.name])),
);

// The side bar item a screen marks: every step of the workflow marks "Prepare a folder".
function markedItem(screen: ScreenId): ScreenId {
  return isWorkflowScreen(screen) || screen === 'stems' ? 'prepare' : screen;
}

export function SideBar({ snapshot, batchWaiting }: { snapshot: Snapshot; batchWaiting: number }) {
  const model = useModel();
  const marked = markedItem(snapshot.page.screen);
  const light = resolvedTheme(snapshot.settings.theme, systemPrefersLight()) === 'light';
  const item = (entry: NavItem, badge?: number) => (
    <li key={entry.id}>
      <button
        type="button"
        class={`nav-item${marked === entry.id ? ' current' : ''}`}
        aria-current={marked === entry.id ? 'page' : undefined}
        data-nav={entry.id}
        onClick={() => model.navigate(entry.id)}
      >
        <Icon name={entry.id} />
        <span>{entry.name}</span>
        {badge ? (
          <span class="badge" aria-label={`${numberText(badge)} waiting`}>
            {numberText(badge)}
          </span>
        ) : null}
      </button>
    </li>
  );
  return (
    <nav class="side-bar" aria-label="Main">
      <div class="product">
        <span class="product-mark">
          <Icon name="mark" />
        </span>
        <span class="product-name">Vorn Audio</span>
        {snapshot.frame.demo ? <span class="demo-tag">Demo</span> : null}
      </div>
      <ul class="nav-list">{item({ id: 'home', name: 'Home' })}</ul>
      {NAV_GROUPS.map((group) => (
        <div class="nav-group" key={group.title}>
          <h2 class="nav-title">{group.title}</h2>
          <ul class="nav-list">{group.items.map((entry) => item(entry, entry.id === 'batch' ? batchWaiting : undefined))}</ul>
        </div>
      ))}
      <div class="side-foot">
        <ul class="nav-list">{item({ id: 'settings', name: 'Settings' })}</ul>
        <button
          type="button"
          class="theme-switch"
          title={light ? 'Switch to dark' : 'Switch to light'}
          aria-label={light ? 'Switch to dark' : 'Switch to light'}
          onClick={() => model.updateSettings((settings) => ({ ...settings, theme: switchedTheme(settings.theme, systemPrefersLight()) }))}
        >
          <Icon name="theme" />
        </button>
      </div>
    </nav>
  );
}
