import { describe, expect, test } from 'vitest';
import type { CleanChoices } from '../src/records/types';
import {
  cleanHeadline,
  folderInitials,
  groupActions,
  groupState,
  namePrefixOf,
  offeredPairs,
  prefixInput,
  problemRows,
  stemMatches,
  suggestedNames,
  tidyTrackName,
  longestSecs,
  waveShare,
} from '../src/features/session/clean';
import { asset, copyGroup, review } from './fixtures';

describe('problem rows', () => {
  const silent = asset({ stats: { peak: 0, silent: true } });
  const truncated = asset({ issues: [{ code: 'truncated', message: 'short', severity: 'warning', measured: true }] });
  test.each([
    ['silent is left out by default', silent, {}, true, 'Silent for its whole length'],
    ['keeping a silent file brings it back', silent, { [`file:${silent.id}`]: { keep: 'file', include: true } }, false, 'Silent for its whole length'],
    ['truncated is kept by default', truncated, {}, false, 'Cut short: shorter than its header says'],
    ['truncated can be left out', truncated, { [`file:${truncated.id}`]: { keep: 'file', include: false } }, true, 'Cut short: shorter than its header says'],
  ] as const)('%s', (_what, file, clean, leftOut, reason) => {
    const [row] = problemRows([file, asset()], clean as CleanChoices);
    expect(row).toMatchObject({ leftOut, reason });
  });

  test('headline counts left-out problem files', () => {
    const rows = problemRows([silent, truncated], {});
    expect(cleanHeadline(review(), rows, {})).toBe('No copies or old versions. Nothing to tidy. 1 problem file left out.');
    expect(cleanHeadline(null, rows, {})).toBe('Comparing files…');
  });
});

describe('copy groups', () => {
  const sure = copyGroup('g', ['a', 'b'], 'a', 'high');
  const maybe = copyGroup('h', ['c', 'd', 'e'], 'd', 'medium');
  test.each([
    ['a sure group keeps its keeper and does not wait', sure, {}, 'Keeping 1 of 2', false, ['Keep all 2']],
    ['kept whole by choice offers the suggestion back', sure, { g: { keep: 'all' } }, 'Keeping all 2', false, ["Use Vorn's suggestion"]],
    ['an unsure group waits', maybe, {}, 'Needs your choice', true, ['Keep the suggested file', 'Keep all 3']],
    ['an unsure group kept whole can be decided later', maybe, { h: { keep: 'all' } }, 'Keeping all 3', false, ['Decide later']],
    ['a keeper that is no member is no choice', maybe, { h: { keep: 'one', keeper: 'zz' } }, 'Needs your choice', true, ['Keep the suggested file', 'Keep all 3']],
  ] as const)('%s', (_what, group, clean, status, waiting, buttons) => {
    const state = groupState(group, clean as CleanChoices);
    expect(state.status).toBe(status);
    expect(state.waiting).toBe(waiting);
    expect(groupActions(group, clean as CleanChoices).map((action) => action.text)).toEqual(buttons);
  });

  test('headline counts the members each group sets aside', () => {
    expect(cleanHeadline(review({ groups: [sure, maybe] }), [], {})).toBe('2 sets of copies and versions. 1 file set aside.');
    expect(cleanHeadline(review({ groups: [maybe] }), [], {})).toBe('1 set of copies and versions. Every file is kept for now.');
  });
});

test('a pair with a file set aside is neither offered nor joined', () => {
  const pairs = [
    { left: 'l1', right: 'r1', name: 'Gtr', confidence: 'high' as const, reason: 'named' },
    { left: 'l2', right: 'r2', name: 'Keys', confidence: 'low' as const, reason: 'named' },
  ];
  const offered = offeredPairs(review({ pairs }), { 'pair:l2': { keep: 'pair', join: true } }, new Set(['l1', 'l2', 'r2']));
  expect(offered.map((entry) => [entry.pair.name, entry.joined])).toEqual([['Keys', true]]);
});

test.each([
  ['kick', 'Drums/Kick.wav', false, true],
  ['drums kick', 'Drums/Kick.wav', false, true],
  ['removed', 'Drums/Kick.wav', false, false],
  ['REMOVED kick', 'Drums/Kick.wav', true, true],
  ['snare', 'Drums/Kick.wav', false, false],
  ['  ', 'Drums/Kick.wav', false, true],
])('stem filter %j on %s', (text, relPath, removed, matches) => {
  expect(stemMatches(asset({ relPath, group: 'drums' }), null, removed, text)).toBe(matches);
});

describe('names', () => {
  test.each([
    ['the_big_session_v2 (stems)', 'TB'],
    ['Blue Coast stems.zip', 'BC'],
    ['The Long Way Home', 'LWH'],
    ['Midnight', 'MID'],
    ['final mix stems', ''],
    ['one two three four five', 'OTTF'],
  ])('initials of %s', (folder, initials) => {
    expect(folderInitials(folder)).toBe(initials);
  });

  test.each([
    ['a stored prefix wins, even empty', { '/r': '' }, 'STU', ''],
    ['the studio prefix comes next', {}, '  STU ', 'STU'],
    ['then the initials', {}, '   ', 'BC'],
  ] as const)('%s', (_what, stored, studio, prefix) => {
    expect(namePrefixOf('/r', 'Blue Coast', stored, studio)).toBe(prefix);
  });

  test.each([
    ['bc-1 x', 'BC1X'],
    ['abcdefghijk', 'ABCDEFGH'],
  ])('prefix field %s', (typed, kept) => {
    expect(prefixInput(typed)).toBe(kept);
  });

  test('rename rule collapses spaces and caps the length', () => {
    expect(tidyTrackName('  Lead   vox \t 2 ')).toBe('Lead vox 2');
    expect(tidyTrackName('x'.repeat(130))).toHaveLength(120);
  });

  const heard = (fileName: string, group: 'bass' | 'drums', changes: Parameters<typeof asset>[0] = {}) =>
    asset({ fileName, group, label: { source: 'audio', instrument: 'Electric Bass' }, ...changes });
  const context = { decisions: {}, mixNames: {}, pairNames: {} };

  test.each([
    ['two bass files are numbered in natural order', [heard('t10.wav', 'bass'), heard('t2.wav', 'bass')], '', ['t2.wav Bass 1', 't10.wav Bass 2']],
    ['a single one is plain', [heard('t1.wav', 'bass')], '', ['t1.wav Bass']],
    ['the prefix leads', [heard('t1.wav', 'bass'), heard('t2.wav', 'bass')], 'BC', ['t1.wav BC - Bass 1', 't2.wav BC - Bass 2']],
    ['a taken name moves on', [heard('t1.wav', 'bass'), asset({ fileName: 'Bass.wav', group: 'bass' })], '', ['t1.wav Bass 1']],
    ['labels from the name are left alone', [asset({ fileName: 'k.wav', label: { source: 'filename' } })], '', []],
    ['an unknown group gets nothing', [heard('u.wav', 'bass', { label: { source: 'none', group: 'unknown' } })], '', []],
    ['an instrument not from the sound names it', [heard('t1.wav', 'bass', { label: { source: 'none', instrument: 'Synth Bass' } })], '', ['t1.wav Synth Bass']],
  ] as const)('%s', (_what, tracks, prefix, expected) => {
    const rows = suggestedNames([...tracks], context, prefix);
    expect(rows.map((row) => `${row.asset.fileName} ${row.suggested}`)).toEqual(expected);
  });

  test('files the user renamed or the mixer named are not suggested', () => {
    const renamed = heard('a.wav', 'bass');
    const mixed = heard('b.wav', 'bass');
    const rows = suggestedNames([renamed, mixed], {
      decisions: { [renamed.id]: { group: 'bass', name: 'My bass', order: 0 } },
      mixNames: { [mixed.relPath]: 'Mixer bass' },
      pairNames: {},
    }, '');
    expect(rows).toEqual([]);
  });
});

describe('waveforms on one time scale', () => {
  const long = asset({ audio: { durationSecs: 200 } });
  const half = asset({ audio: { durationSecs: 100 } });
  const click = asset({ audio: { durationSecs: 0.5 } });
  const unknown = asset({ audio: { durationSecs: null } });
  const group = [long, half, click, unknown];

  test('the longest known length sets the scale', () => {
    expect(longestSecs(group)).toBe(200);
    expect(longestSecs([unknown, undefined])).toBeNull();
  });

  test.each([
    ['the longest file fills its column', long, 1],
    ['half the length takes half the width', half, 0.5],
    ['a very short file stays visible', click, 0.02],
    ['a file of unknown length fills its column', unknown, 1],
  ])('%s', (_what, file, share) => {
    expect(waveShare(file, longestSecs(group))).toBeCloseTo(share, 6);
  });

  test('a group with no known length draws every waveform whole', () => {
    expect(waveShare(half, null)).toBe(1);
  });
});
