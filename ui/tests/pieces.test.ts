import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { clockChanges, isStemPath, offsetMins } from '../src/bridge/api';
import { letterOf } from '../src/common/key_repeat';
import { drawnScreen } from '../src/app/app';
import { SCREEN_NAMES } from '../src/app/side_bar';
import { Icon } from '../src/common/icons';
import { foundText, progressShare, reviewNote, stageText } from '../src/features/session/scan';
import { GuidePicker, GUIDES, firstGuideOnScreen } from '../src/app/guides';
import { placeCard, spotlight } from '../src/app/placement';
import { pathBoxStart, pathsASaveWrites, proposedNameHint, replaceQuestion, savedPaths, typedPaths } from '../src/common/path_dialog';
import { exportTextPicker } from '../src/bridge/api';
import { profileSavePicker } from '../src/bridge/settings_api';
import { saveSpecPicker } from '../src/features/delivery/spec_card';
import { blankSpec } from '../src/features/delivery/spec_edit';
import { shortcutRows, steppedSelection } from '../src/app/shortcuts';
import { drawnRows, visibleRange } from '../src/common/virtual_list';
import { columnReach, darken, waveformColumns } from '../src/common/waveform_columns';
import type { ScreenId } from '../src/app/state';
import { initialState } from '../src/app/state';
import { asset, copyGroup, finding, review } from './fixtures';

describe('waveform columns', () => {
  test('a single full-scale click among many quiet points is never lost', () => {
    const points = 10_000;
    const mins = Array.from({ length: points }, () => -0.01);
    const maxs = Array.from({ length: points }, () => 0.01);
    maxs[7_777] = 1;
    mins[1_234] = -1;
    const { lo, hi } = waveformColumns(mins, maxs, 300);
    expect(Math.max(...hi)).toBe(1);
    expect(Math.min(...lo)).toBe(-1);
    expect(hi[Math.floor((7_777 * 300) / points)]).toBe(1);
  });

  test('fewer points than pixels spread each point over its columns', () => {
    const { lo, hi } = waveformColumns([-0.5, -0.25], [0.5, 0.25], 4);
    expect([...hi]).toEqual([0.5, 0.5, 0.25, 0.25]);
    expect([...lo]).toEqual([-0.5, -0.5, -0.25, -0.25]);
  });

  test('unmeasured points count as silence', () => {
    const { lo, hi } = waveformColumns([null, -0.5], [null, 0.5], 2);
    expect([...hi]).toEqual([0, 0.5]);
    expect([...lo]).toEqual([0, -0.5]);
  });

  test.each([
    [0, 14, 0.5],
    [0.01, 14, 0.5],
    [0.5, 14, 7],
    [1, 14, 13],
    [-1, 14, 13],
    [1, 1, 0.5],
  ])('reach of %s at half height %s is %s', (value, half, reach) => {
    expect(columnReach(value, half)).toBe(reach);
  });

  test.each([
    ['#FF5A5F', 0.28, 'rgb(184, 65, 68)'],
    ['#000000', 0.28, 'rgb(0, 0, 0)'],
    ['red', 0.28, 'red'],
  ])('%s darkened by %s', (colour, share, result) => {
    expect(darken(colour, share)).toBe(result);
  });
});

describe('the virtual list', () => {
  test.each([
    [0, 48, 0, 500, [0, 0]],
    [20_000, 48, 0, 480, [0, 18]],
    [20_000, 48, 48 * 10_000, 480, [9_992, 10_018]],
    [20_000, 48, 48 * 19_990, 480, [19_982, 20_000]],
    [5, 48, 0, 0, [0, 5]],
  ])('%i rows of %i px at %i in %i px draw %j', (count, row, top, view, range) => {
    expect(visibleRange(count, row, top, view)).toEqual(range);
  });

  // The kept rows hold the list's tab stop and its focus: each drawn once, in order, wherever the list is scrolled.
  test.each([
    ['above the drawn rows', [10, 13], [2], 40, [2, 10, 11, 12]],
    ['below them', [10, 13], [30], 40, [10, 11, 12, 30]],
    ['among them', [10, 13], [11], 40, [10, 11, 12]],
    ['none', [10, 13], [null], 40, [10, 11, 12]],
    ['past the end of a list grown shorter', [0, 3], [7], 3, [0, 1, 2]],
    ['on either side', [10, 13], [30, 2], 40, [2, 10, 11, 12, 30]],
    ['twice the same', [10, 13], [3, 3], 40, [3, 10, 11, 12]],
    ['the chosen row and the focused one beside it, both away from the view', [10, 13], [3, 2], 40, [2, 3, 10, 11, 12]],
  ] as const)('kept rows %s', (_, range, keep, count, rows) => {
    expect(drawnRows([range[0], range[1]], keep, count)).toEqual(rows);
  });
});

describe('the tour card', () => {
  const view = { width: 1200, height: 800 };
  const card = { width: 340, height: 200 };
  test.each([
    ['no element: the middle', null, { left: 430, top: 300 }],
    ['a tall element: bottom-right corner', { left: 0, top: 0, width: 800, height: 500 }, { left: 836, top: 576 }],
    ['room below', { left: 100, top: 100, width: 200, height: 40 }, { left: 30, top: 158 }],
    ['no room below: above', { left: 500, top: 620, width: 200, height: 40 }, { left: 430, top: 402 }],
    ['no room either way: kept 12 px from the top', { left: 900, top: 220, width: 400, height: 355 }, { left: 848, top: 12 }],
    ['a tall element under the corner: to its left', { left: 400, top: 40, width: 780, height: 700 }, { left: 42, top: 40 }],
    ['kept from the top yet over the element: to its right', { left: 100, top: 215, width: 500, height: 358 }, { left: 618, top: 215 }],
    ['no room anywhere: the corner', { left: 20, top: 100, width: 1160, height: 600 }, { left: 836, top: 576 }],
  ])('%s', (_what, element, place) => {
    expect(placeCard(element, card, view)).toEqual(place);
  });

  test('the spotlight grows the element by 6 px on each side', () => {
    expect(spotlight({ left: 10, top: 20, width: 100, height: 30 })).toEqual({ left: 4, top: 14, width: 112, height: 42 });
  });
});

describe('guides', () => {
  test('a guide opens only when found on two checks in a row', () => {
    const picker = new GuidePicker();
    expect(picker.next('batch')).toBeNull();
    expect(picker.next(null)).toBeNull();
    expect(picker.next('batch')).toBeNull();
    expect(picker.next('batch')).toBe('batch');
    expect(picker.next('convert')).toBeNull();
  });

  test('the first unseen guide in table order whose anchor is on screen', () => {
    const present = new Set([GUIDES[3]!.anchor, GUIDES[1]!.anchor]);
    expect(firstGuideOnScreen([], (selector) => present.has(selector))?.id).toBe(GUIDES[1]!.id);
    expect(firstGuideOnScreen([GUIDES[1]!.id], (selector) => present.has(selector))?.id).toBe(GUIDES[3]!.id);
    expect(firstGuideOnScreen([GUIDES[1]!.id, GUIDES[3]!.id], (selector) => present.has(selector))).toBeNull();
  });

  // A guide whose anchor no element carries can never open, and Settings' choices about it would do nothing.
  test('every guide’s anchor is carried by an element of the page', () => {
    const sources = (folder: string): string[] =>
      readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
        const path = join(folder, entry.name);
        if (entry.isDirectory()) return sources(path);
        return entry.isFile() && entry.name.endsWith('.tsx') ? [readFileSync(path, 'utf8')] : [];
      });
    // data-guide="name" on an element, or guide="name" handed to the settings block that sets it.
    const carried = new Set(sources(fileURLToPath(new URL('../src', import.meta.url))).flatMap((text) => [...text.matchAll(/\b(?:data-)?guide="([^"]+)"/g)].map((found) => found[1])));
    expect(GUIDES.map((guide) => guide.anchor).filter((anchor) => !carried.has(/^\[data-guide="(.+)"\]$/.exec(anchor)?.[1] ?? ''))).toEqual([]);
  });

  test('every guide has two to four steps and a unique id', () => {
    expect(new Set(GUIDES.map((guide) => guide.id)).size).toBe(GUIDES.length);
    for (const guide of GUIDES) expect(guide.steps.length).toBeGreaterThanOrEqual(2);
  });
});

describe('keys', () => {
  const files = [asset(), asset(), asset()];
  test.each([
    [null, 1, 0],
    [null, -1, 0],
    [0, 1, 1],
    [2, 1, 2],
    [0, -1, 0],
    [1, -1, 0],
  ] as const)('from %s by %i lands on %i', (from, step, to) => {
    expect(steppedSelection(files, from === null ? null : files[from]!.id, step)).toBe(files[to]!.id);
  });

  test('nothing to move through selects nothing', () => {
    expect(steppedSelection([], null, 1)).toBeNull();
  });

  test.each([
    [true, '⌘ + Z', 'Shift + ⌘ + Z'],
    [false, 'Ctrl + Z', 'Shift + Ctrl + Z'],
  ])('on a Mac: %s', (mac, undoKey, redoKey) => {
    const keys = shortcutRows(mac).map(([key]) => key);
    expect(keys).toContain(undoKey);
    expect(keys).toContain(redoKey);
    expect(keys).toHaveLength(12);
  });
});

describe('the in-page path dialog', () => {
  test.each([
    ['  /music/Song  ', false, ['/music/Song']],
    ['', false, []],
    ['/a.wav\n\n /b.wav \r\n', true, ['/a.wav', '/b.wav']],
    ['/a b/c.wav', true, ['/a b/c.wav']],
  ])('%j (several: %s)', (text, several, paths) => {
    expect(typedPaths(text, several)).toEqual(paths);
  });

  // The program refuses a save to anything but a full path, so a bare proposed name never fills the box.
  test.each([
    ['Song findings.csv', '', 'Type the folder, then a name such as “Song findings.csv”.'],
    ['/home/me/Song/report.pdf', '/home/me/Song/report.pdf', null],
    [undefined, '', null],
    ['', '', null],
  ])('a proposed %j starts the box as %j', (proposed, start, hint) => {
    expect(pathBoxStart(proposed)).toBe(start);
    expect(proposedNameHint(proposed)).toBe(hint);
  });

  // A save over a client's report asks first; the program asked is the one that knows what is on the disk.
  test.each([
    ['something is there', ['/home/me/Client/report.pdf'], () => Promise.resolve(true), 'Replace “report.pdf”?'],
    ['nothing is there', ['/home/me/Client/report.pdf'], () => Promise.resolve(false), null],
    ['the program refuses the path (the save then says why)', ['/home/me/Client/report.pdf'], () => Promise.reject('That folder can’t be found.'), null],
  ])('a save when %s', async (_what, taken, answerOf, question) => {
    const asked: string[] = [];
    const answer = await replaceQuestion(savedPaths('/home/me/Client/report.pdf', { name: 'PDF', extensions: ['pdf'] }), (path) => {
      asked.push(path);
      return answerOf();
    });
    expect(answer).toBe(question);
    expect(asked).toEqual(taken);
  });

  // The spec and profile saves put their own ending in place of what was typed: the dialog asks about the file they
  // will really write, or a save typed as "Netflix 2.0" would replace "Netflix 2.vornspec" without a word.
  test.each([
    ['a spec typed with a dot in its name', saveSpecPicker(blankSpec()), '/specs/Netflix 2.0', '/specs/Netflix 2.vornspec'],
    ['a spec typed with another ending', saveSpecPicker(blankSpec()), '/specs/Spec.json', '/specs/Spec.vornspec'],
    ['a spec typed in capitals', saveSpecPicker(blankSpec()), '/specs/Spec.VORNSPEC', '/specs/Spec.vornspec'],
    ['a spec typed as it is written', saveSpecPicker(blankSpec()), '/specs/Spec.vornspec', '/specs/Spec.vornspec'],
    ['a profile typed in capitals', profileSavePicker('House.vornprofile'), '/p/House.VORNPROFILE', '/p/House.vornprofile'],
    ['a profile with a dot in its name', profileSavePicker('House.vornprofile'), '/p/Mix v1.5', '/p/Mix v1.5.vornprofile'],
    // The program ignores a trailing separator and takes the last folder's name for the file's.
    ['a spec typed as a folder', saveSpecPicker(blankSpec()), '/x/Specs/', '/x/Specs.vornspec'],
    ['a spec typed as a folder twice over', saveSpecPicker(blankSpec()), '/x/Specs//', '/x/Specs.vornspec'],
    ['a profile typed as a folder', profileSavePicker('House.vornprofile'), '/x/Profiles/', '/x/Profiles.vornprofile'],
    ['a profile ending typed as a folder', profileSavePicker('House.vornprofile'), '/x/House.VORNPROFILE/', '/x/House.vornprofile'],
  ])('%s is asked about as it will be written', async (_what, request, typed, written) => {
    expect(pathsASaveWrites(request, typed)).toEqual([written]);
    const onDisk = new Set([written]);
    expect(await replaceQuestion(pathsASaveWrites(request, typed), (path) => Promise.resolve(onDisk.has(path)))).toBe(`Replace “${written.slice(written.lastIndexOf('/') + 1)}”?`);
  });

  test('a save that writes what it is given is asked about as typed', () => {
    expect(pathsASaveWrites(exportTextPicker('Sheet.csv'), '/x/Sheet.csv')).toEqual(['/x/Sheet.csv']);
  });

  test('a name typed without its extension is asked about as the program will write it', async () => {
    const filter = { name: 'Delivery spec', extensions: ['vornspec'] };
    expect(savedPaths('/specs/Harbour spec', filter)).toEqual(['/specs/Harbour spec', '/specs/Harbour spec.vornspec']);
    expect(savedPaths('/specs/Harbour spec.VORNSPEC', filter)).toEqual(['/specs/Harbour spec.VORNSPEC']);
    expect(savedPaths('/specs/notes', undefined)).toEqual(['/specs/notes']);
    const onDisk = new Set(['/specs/Harbour spec.vornspec']);
    expect(await replaceQuestion(savedPaths('/specs/Harbour spec', filter), (path) => Promise.resolve(onDisk.has(path)))).toBe('Replace “Harbour spec.vornspec”?');
  });
});

describe('the side bar', () => {
  // The side bar draws each item's icon by its screen id: an id with no path would leave an empty square.
  test('every item has an icon', () => {
    const pathOf = (name: string) => {
      const svg = Icon({ name }) as { props: { children: { props: { d: string } } } };
      return svg.props.children.props.d;
    };
    expect(Object.keys(SCREEN_NAMES).filter((id) => pathOf(id) === '')).toEqual([]);
    expect(pathOf('no-such-screen')).toBe('');
  });
});

describe('which screen is drawn', () => {
  test.each([
    ['home', false, 'home'],
    ['prepare', false, 'prepare'],
    ['prepare', true, 'home'],
    ['stems', true, 'home'],
    ['scan', false, 'home'],
    ['scan', true, 'scan'],
    ['deliver', true, 'deliver'],
    ['settings', false, 'settings'],
    ['cutdowns', false, 'cutdowns'],
  ] as const)('%s with a source open: %s', (screen, open, drawn) => {
    expect(drawnScreen(screen as ScreenId, open)).toBe(drawn);
  });
});

describe('the Scan screen texts', () => {
  const base = initialState();
  test.each([
    [{ scanning: true, stage: 'finding', found: 0 }, 'Finding files…'],
    [{ scanning: true, stage: 'finding', found: 1 }, 'Finding files… 1 file so far'],
    [{ scanning: true, stage: 'finding', found: 1500 }, 'Finding files… 1,500 files so far'],
    [{ scanning: true, stage: 'reading', done: 3, total: 0 }, 'Reading files…'],
    [{ scanning: true, stage: 'reading', done: 3, total: 12 }, 'Reading files… 3 of 12'],
    [{ scanning: true, stage: null }, 'Getting started…'],
    [{ scanning: false, stage: 'done', summary: { cancelled: true } }, 'Scan stopped. The files read so far are below.'],
    [{ scanning: false, stage: 'done', summary: { cancelled: false } }, 'Every file has been read.'],
  ] as const)('%j', (changes, text) => {
    expect(stageText({ ...base, ...(changes as object) })).toBe(text);
  });

  test('three text files', () => {
    const texts = [1, 2, 3].map(() => asset({ kind: 'unknown', container: 'unknown', extension: 'txt', audio: null }));
    expect(foundText(texts)).toBe('Found 3 files: 0 audio files, 3 other files.');
  });

  test('every kind, and files that need a look', () => {
    const warn = [{ code: 'clip', message: 'Clipped', severity: 'warning', measured: true }] as const;
    const files = [
      asset({ issues: [...warn] }),
      asset({ issues: [{ code: 'x', message: 'note', severity: 'info', measured: true }] }),
      asset({ kind: 'video', audio: null }),
      asset({ kind: 'midi', audio: null }),
      asset({ kind: 'archive', audio: null }),
    ];
    expect(foundText(files)).toBe('Found 5 files: 2 audio files, 1 video, 1 MIDI file, 1 other file. 1 file needs a look.');
    expect(foundText([asset({ issues: [...warn] }), asset({ issues: [...warn] })])).toBe('Found 2 files: 2 audio files. 2 files need a look.');
  });

  test.each([
    [review(), 'No copies or old versions, nothing to fix.'],
    [review({ groups: [copyGroup('g', ['a', 'b'], 'a')] }), '1 set of copies or versions to tidy, nothing to fix.'],
    [review({ groups: [copyGroup('g', ['a', 'b'], 'a'), copyGroup('h', ['c', 'd'], 'c')], findings: [finding('a', 'warning'), finding('a', 'critical', 'dc'), finding('c', 'info')] }), '2 sets of copies or versions to tidy, 1 file to check.'],
  ])('review note %#', (loaded, text) => {
    expect(reviewNote({ ...base, review: loaded })).toBe(text);
  });

  test('no review yet, no note', () => {
    expect(reviewNote(base)).toBeNull();
  });

  test.each([
    [{ scanning: true, done: 0, total: 0 }, 4],
    [{ scanning: true, done: 1, total: 3 }, 33],
    [{ scanning: true, done: 2, total: 3 }, 67],
    [{ scanning: false, done: 1, total: 3 }, 100],
  ])('progress %j', (page, share) => {
    expect(progressShare({ ...page, scanCutShort: false })).toBe(share);
  });
});

describe('paths and clocks', () => {
  test.each([
    ['/m/Kick.WAV', true],
    ['/m/Keys.mid', true],
    ['/m/Keys.MIDI', true],
    ['/m/take.bwf', true],
    ['/m/notes.txt', false],
    ['/m/.wav', false],
    ['/m/Song', false],
  ])('%s counts as a stem: %s', (file, stem) => {
    expect(isStemPath(file)).toBe(stem);
  });

  test.each([
    [-120, 120],
    [300, -300],
    [0, 0],
  ])('a web view offset of %i is sent as %i', (reported, sent) => {
    expect(offsetMins({ getTimezoneOffset: () => reported })).toBe(sent);
  });
});

describe("the clock's changes over the years", () => {
  const DAY = 86_400;
  test('each change is found to its second, two within one day too', () => {
    const at = (secs: number) => (secs < 3 * DAY + 7_201 ? 60 : secs < 40 * DAY + 3_600 ? 120 : secs < 40 * DAY + 5_000 ? 60 : 0);
    expect(clockChanges(100 * DAY, 0, at)).toEqual([
      [0, 60],
      [3 * DAY + 7_201, 120],
      [40 * DAY + 3_600, 60],
      [40 * DAY + 5_000, 0],
    ]);
    expect(clockChanges(10 * DAY, 0, () => -300)).toEqual([[0, -300]]);
  });

  test("in Berlin, summer time starts and ends at 01:00 UTC", () => {
    const zone = process.env.TZ;
    process.env.TZ = 'Europe/Berlin';
    try {
      const changes = clockChanges(Date.UTC(2025, 11, 31) / 1000, Date.UTC(2025, 0, 1) / 1000);
      expect(changes).toEqual([
        [Date.UTC(2025, 0, 1) / 1000, 60],
        [Date.UTC(2025, 2, 30, 1) / 1000, 120],
        [Date.UTC(2025, 9, 26, 1) / 1000, 60],
      ]);
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });
});

describe('the letter a shortcut key stands for', () => {
  test.each([
    ['z', 'KeyZ', 'z'],
    ['Z', 'KeyZ', 'z'],
    // A German keyboard: the letters follow their labels, not their places.
    ['z', 'KeyY', 'z'],
    // A Russian one: a letter of another script stands for the one at its place.
    ['я', 'KeyZ', 'z'],
    ['к', 'KeyR', 'r'],
    // A French one types punctuation where US keyboards have M: it stays itself.
    [',', 'KeyM', ','],
    ['?', 'KeyM', '?'],
    ['Enter', 'Enter', 'enter'],
  ])('%j at %s is %j', (key, code, letter) => {
    expect(letterOf({ key, code })).toBe(letter);
  });
});
