import { describe, expect, test } from 'vitest';
import {
  KEYS,
  defaultSettings,
  migrateLegacyKeys,
  parseSettings,
  readVolume,
  withTerm,
  writeVolume,
  type KeyValueStore,
} from '../src/app/settings';
import { resolvedTheme, switchedTheme } from '../src/app/theme';

function memoryStore(entries: Record<string, string> = {}): KeyValueStore & { entries: Map<string, string> } {
  const map = new Map(Object.entries(entries));
  return {
    entries: map,
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => void map.set(key, value),
    removeItem: (key) => void map.delete(key),
  };
}

describe('legacy keys', () => {
  test('each legacy key moves to its new name once', () => {
    const store = memoryStore({ 'kelm.settings': '{"theme":"light"}', 'kelm.buildProfile': '{"daw":"ableton"}', 'kelm.tourSeen': '1', 'kelm.other': 'x' });
    migrateLegacyKeys(store);
    expect(Object.fromEntries(store.entries)).toEqual({
      'vorn.settings': '{"theme":"light"}',
      'vorn.buildProfile': '{"daw":"ableton"}',
      'vorn.tourSeen': '1',
      'kelm.other': 'x',
    });
  });

  test('a value already under the new name wins and the legacy key goes', () => {
    const store = memoryStore({ 'kelm.settings': '{"theme":"light"}', 'vorn.settings': '{"theme":"system"}' });
    migrateLegacyKeys(store);
    expect(Object.fromEntries(store.entries)).toEqual({ 'vorn.settings': '{"theme":"system"}' });
  });

  test('a copy that does not read back leaves the legacy key alone; the other pairs still move', () => {
    const store = memoryStore({ 'kelm.settings': 'A', 'kelm.tourSeen': '1' });
    const failing: KeyValueStore = {
      getItem: store.getItem,
      removeItem: store.removeItem,
      setItem: (key, value) => {
        if (key === 'vorn.settings') return; // a store that silently drops the write
        store.setItem(key, value);
      },
    };
    migrateLegacyKeys(failing);
    expect(store.entries.get('kelm.settings')).toBe('A');
    expect(store.entries.has('vorn.settings')).toBe(false);
    expect(store.entries.get('vorn.tourSeen')).toBe('1');
    expect(store.entries.has('kelm.tourSeen')).toBe(false);
  });

  test('a store that throws for one pair still moves the others', () => {
    const store = memoryStore({ 'kelm.buildProfile': 'B', 'kelm.tourSeen': '1' });
    const throwing: KeyValueStore = {
      ...store,
      getItem: (key) => {
        if (key === 'kelm.buildProfile') throw new Error('denied');
        return store.getItem(key);
      },
    };
    migrateLegacyKeys(throwing);
    expect(store.entries.get('vorn.tourSeen')).toBe('1');
  });
});

describe('the settings record', () => {
  test.each([
    [null, defaultSettings()],
    ['not json', defaultSettings()],
    ['[1,2]', defaultSettings()],
    ['{"theme":"blue"}', defaultSettings()],
    ['{"theme":"system"}', { ...defaultSettings(), theme: 'system' }],
    ['{"destination":7,"defaultProfile":"abc12345"}', { ...defaultSettings(), defaultProfile: 'abc12345' }],
    ['{"studio":{"profile":{"name":"Studio A"},"branding":{"nom":"x"},"style":{"names":{"drums":"Kit"},"colours":{"bass":3}}}}', {
      ...defaultSettings(),
      studio: { profile: { name: 'Studio A' }, branding: null, style: { names: { drums: 'Kit' }, colours: {} } },
    }],
  ])('%s', (text, settings) => {
    expect(parseSettings(text)).toEqual(settings);
  });

  test('naming terms are read trimmed, one per term, sorted, with their groups normalised', () => {
    const text = JSON.stringify({
      terms: [
        { term: ' zither ', group: 'horns', instrument: null },
        { term: 'Vox', group: 'leadVocal', instrument: 'Lead' },
        { term: '', group: 'drums' },
        { term: 'vox', group: 'backingVocals', instrument: '' },
        { term: 'Gtr', group: 'guitars' },
        'nonsense',
      ],
    });
    expect(parseSettings(text).terms).toEqual([
      { term: 'Gtr', group: 'guitars', instrument: null },
      { term: 'vox', group: 'vocals', instrument: null },
      { term: 'zither', group: 'unknown', instrument: null },
    ]);
  });

  test('a new term replaces the old one of the same words; an empty one changes nothing', () => {
    const terms = withTerm([{ term: 'Gtr', group: 'guitars', instrument: null }], ' GTR ', 'bass', 'Bass VI');
    expect(terms).toEqual([{ term: 'GTR', group: 'bass', instrument: 'Bass VI' }]);
    expect(withTerm(terms, '   ', 'drums', null)).toEqual(terms);
  });
});

describe('player volume', () => {
  test.each([
    [null, 1],
    ['0', 1],
    ['-1', 1],
    ['2.5', 1],
    ['abc', 1],
    ['', 1],
    ['2', 2],
    ['0.25', 0.25],
  ])('stored %s reads %s', (stored, volume) => {
    const store = memoryStore(stored === null ? {} : { [KEYS.playerVolume]: stored });
    expect(readVolume(store)).toBe(volume);
  });

  test.each([
    [3, '2'],
    [-1, '0'],
    [0.5, '0.5'],
  ])('%s is stored as %s', (volume, stored) => {
    const store = memoryStore();
    writeVolume(store, volume);
    expect(store.entries.get(KEYS.playerVolume)).toBe(stored);
  });
});

describe('the theme in use and the switch', () => {
  test.each([
    ['dark', false, 'dark', 'light'],
    ['dark', true, 'dark', 'light'],
    ['light', false, 'light', 'dark'],
    ['system', true, 'light', 'dark'],
    ['system', false, 'dark', 'light'],
  ] as const)('%s (system light: %s) draws %s and switches to %s', (theme, systemLight, drawn, next) => {
    expect(resolvedTheme(theme, systemLight)).toBe(drawn);
    expect(switchedTheme(theme, systemLight)).toBe(next);
  });
});
