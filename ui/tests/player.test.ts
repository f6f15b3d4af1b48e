import { expect, test } from 'vitest';
import {
  clockText,
  dbOfGain,
  driftedIndexes,
  elementVolume,
  firstSoundSecs,
  gainOfDb,
  levelText,
  localFileUrl,
  masterIndex,
  previewTitle,
  unplayableText,
} from '../src/common/player';
import { PLAY_ALL_ID, groupPlayId } from '../src/features/session/arrange';
import { asset } from './fixtures';

test.each([
  [0, 'Off', -40],
  [1, '0 dB', 0],
  [2, '+6 dB', 6],
  [0.5, '-6 dB', -6],
])('level of gain %d', (gain, text, db) => {
  expect(levelText(gain)).toBe(text);
  expect(dbOfGain(gain)).toBe(db);
});

test.each([
  [-40, 0],
  [-50, 0],
  [0, 1],
  [6, 10 ** (6 / 20)],
  [20, 2],
])('gain of %d dB', (db, gain) => {
  expect(gainOfDb(db)).toBeCloseTo(gain, 6);
});

test.each([
  [4800, 48000, 0],
  [48000, 48000, 0.85],
  [undefined, 48000, 0],
])('first sound of %s lead frames', (frames, rate, secs) => {
  const file = asset({ audio: { sampleRate: rate }, stats: { peak: 0.5, silent: false, ...(frames === undefined ? {} : { leadSilenceFrames: frames }) } });
  expect(firstSoundSecs(file)).toBeCloseTo(secs, 6);
});

test('only a cut of the trim applies in the window, capped at 1', () => {
  expect(elementVolume(2)).toBe(1);
  expect(elementVolume(1, 6)).toBe(1);
  expect(elementVolume(1, -6)).toBeCloseTo(0.501, 3);
});

test('the longest element still sounding leads, and only drifted ones follow', () => {
  const elements = [
    { current: 10, length: 12, ended: false },
    { current: 10.02, length: 30, ended: false },
    { current: 9.5, length: 20, ended: false },
    { current: 5, length: 5, ended: true },
  ];
  expect(masterIndex(elements)).toBe(1);
  expect(driftedIndexes(elements, 1)).toEqual([2]);
  // A shorter file the master has passed is left to end on its own.
  expect(driftedIndexes([{ current: 15, length: 30, ended: false }, { current: 11.9, length: 12, ended: false }], 0)).toEqual([]);
  expect(masterIndex([{ current: 1, length: 2, ended: true }])).toBe(0);
});

test.each([
  [[], null],
  [['a.wav'], "a.wav can't be played here (moved, or a format this computer can't preview). Vorn can still read and deliver it."],
  [['a', 'b', 'c', 'd'], "4 files can't be played here: a, b, c…."],
  [['a', 'b'], "2 files can't be played here: a, b."],
])('unplayable %j', (names, text) => {
  expect(unplayableText(names)).toBe(text);
});

test.each([
  ['/music/Blue Coast/Kick #1.wav', true, 'vorn-file:///music/Blue%20Coast/Kick%20%231.wav'],
  ['/music/Blue Coast/Kick #1.wav', false, '/file/music/Blue%20Coast/Kick%20%231.wav'],
  ['C:\\Songs\\Why?.wav', true, 'vorn-file:///C%3A/Songs/Why%3F.wav'],
  ['C:\\Songs\\Why?.wav', false, '/file/C%3A/Songs/Why%3F.wav'],
  // On this system a backslash is part of a file's name, not a separator.
  ['/music/Take 1\\2.wav', true, 'vorn-file:///music/Take%201%5C2.wav'],
  ['/music/Take 1\\2.wav', false, '/file/music/Take%201%5C2.wav'],
])('%s in the window %s is fetched from %s', (path, window, address) => {
  expect(localFileUrl(path, window)).toBe(address);
});

test('clock texts', () => {
  expect(clockText(65.9)).toBe('1:05');
  expect(clockText(null)).toBe('0:00');
});

// Arrange's Play all and Play group are named on the transport bar, never by the ids the player keeps for them.
test.each([
  [PLAY_ALL_ID, 'Everything'],
  [groupPlayId('drums'), 'Drums'],
  ['a1', 'Kick.wav'],
  ['gone', 'gone'],
])('the transport bar calls %s %s', (id, title) => {
  const names: Record<string, string> = { a1: 'Kick.wav' };
  expect(previewTitle(id, (fileId) => names[fileId] ?? null, (group) => (group === 'drums' ? 'Drums' : group))).toBe(title);
});
