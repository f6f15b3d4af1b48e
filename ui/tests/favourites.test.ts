import { describe, expect, test } from 'vitest';
import {
  isFavourite,
  libraryEntryOf,
  sameSound,
  starTexts,
  withFavourite,
  type Favourite,
  type LibraryEntry,
  type SoundRef,
} from '../src/common/favourites';
import { asset } from './fixtures';

function entry(absPath: string, audioHash: string | null = null): LibraryEntry {
  return libraryEntryOf(asset({ absPath, audioHash }), '/music/Song', 'x');
}

describe('sameSound', () => {
  test.each<[string, SoundRef, SoundRef, boolean]>([
    ['equal paths', { absPath: '/a.wav', audioHash: null }, { absPath: '/a.wav', audioHash: null }, true],
    ['equal paths, different hashes', { absPath: '/a.wav', audioHash: 'h1' }, { absPath: '/a.wav', audioHash: 'h2' }, true],
    ['both hashes equal', { absPath: '/a.wav', audioHash: 'h1' }, { absPath: '/b.wav', audioHash: 'h1' }, true],
    ['hashes differ', { absPath: '/a.wav', audioHash: 'h1' }, { absPath: '/b.wav', audioHash: 'h2' }, false],
    ['one hash missing', { absPath: '/a.wav', audioHash: 'h1' }, { absPath: '/b.wav', audioHash: null }, false],
    ['no hashes', { absPath: '/a.wav', audioHash: null }, { absPath: '/b.wav', audioHash: null }, false],
    ['paths differ in case', { absPath: '/A.wav', audioHash: null }, { absPath: '/a.wav', audioHash: null }, false],
  ])('%s', (_name, a, b, same) => {
    expect(sameSound(a, b)).toBe(same);
    expect(sameSound(b, a)).toBe(same);
  });

  test('a file is starred when any favourite is the same sound', () => {
    const favourites = [entry('/x/kick.wav', 'h1'), entry('/x/snare.wav')];
    expect(isFavourite(favourites, { absPath: '/moved/kick.wav', audioHash: 'h1' })).toBe(true);
    expect(isFavourite(favourites, { absPath: '/x/snare.wav', audioHash: 'h9' })).toBe(true);
    expect(isFavourite(favourites, { absPath: '/moved/snare.wav', audioHash: null })).toBe(false);
    expect(isFavourite([], { absPath: '/x/kick.wav', audioHash: 'h1' })).toBe(false);
  });
});

describe('libraryEntryOf', () => {
  test('copies the file facts, its label and a key as text, and says the file exists', () => {
    const file = asset({
      id: 'k1',
      fileName: 'Kick_In.wav',
      relPath: 'Drums/Kick_In.wav',
      absPath: '/music/Song/Drums/Kick_In.wav',
      sizeBytes: 4321,
      modifiedUnix: 1_600_000_000,
      tempoBpm: 120,
      key: { tonic: 'F#', mode: 'minor' },
      audioHash: 'abc',
      audio: { sampleRate: 44100, channels: 1, durationSecs: 3.5 },
      label: { group: 'drums', instrument: 'Kick', confidence: 'medium' },
    });
    expect(libraryEntryOf(file, '/music/Song', 'Kick')).toEqual({
      id: 'k1',
      root: '/music/Song',
      trackName: 'Kick',
      relPath: 'Drums/Kick_In.wav',
      absPath: '/music/Song/Drums/Kick_In.wav',
      fileName: 'Kick_In.wav',
      group: 'drums',
      instrument: 'Kick',
      confidence: 'medium',
      tempoBpm: 120,
      key: 'F# minor',
      durationSecs: 3.5,
      sampleRate: 44100,
      channels: 1,
      sizeBytes: 4321,
      modifiedUnix: 1_600_000_000,
      audioHash: 'abc',
      exists: true,
    });
  });

  test.each<[string, string, string | null]>([
    ['Kick_In.wav', 'Kick_In', null],
    ['Kick_In.wav', 'Kick In', 'Kick In'],
    ['Kick_In.wav', 'Kick_In.wav', 'Kick_In.wav'],
    ['Bass.DI.wav', 'Bass.DI', null],
    ['.hidden', '.hidden', null],
  ])('%s shown as %s keeps the track name %s', (fileName, name, trackName) => {
    expect(libraryEntryOf(asset({ fileName }), '/r', name).trackName).toBe(trackName);
  });

  test('a file without audio facts sends none', () => {
    const sent = libraryEntryOf(asset({ audio: null }), '/r', 'x');
    expect([sent.durationSecs, sent.sampleRate, sent.channels, sent.key]).toEqual([null, null, null, null]);
  });
});

describe('withFavourite', () => {
  const stored = (absPath: string, audioHash: string | null, addedUnix: number): Favourite => ({ ...entry(absPath, audioHash), addedUnix });

  test('starring puts the sound first with its time, replacing any same sound', () => {
    const list = [stored('/b.wav', null, 2), stored('/a.wav', 'h1', 1)];
    const next = withFavourite(list, entry('/moved/a.wav', 'h1'), true, 9);
    expect(next.map((f) => [f.absPath, f.addedUnix])).toEqual([
      ['/moved/a.wav', 9],
      ['/b.wav', 2],
    ]);
  });

  test('unstarring takes every same sound out and leaves the others in order', () => {
    const list = [stored('/c.wav', 'h1', 3), stored('/b.wav', null, 2), stored('/a.wav', 'h1', 1)];
    expect(withFavourite(list, entry('/z.wav', 'h1'), false, 9).map((f) => f.absPath)).toEqual(['/b.wav']);
    expect(withFavourite(list, entry('/z.wav'), false, 9)).toEqual(list);
  });
});

test.each<[boolean, string, string]>([
  [false, 'Add Kick to favourites', 'Add to favourites'],
  [true, 'Remove Kick from favourites', 'In your favourites'],
])('the star of a sound starred %s reads %s', (on, label, hint) => {
  expect(starTexts(on, 'Kick')).toEqual({ label, hint });
});
