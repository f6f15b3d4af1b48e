import { describe, expect, test } from 'vitest';
import type { Asset, Decisions, GroupId, SessionMix, StereoPair } from '../src/records/types';
import {
  PLAY_ALL_ID,
  allLanes,
  clockText,
  groupPlayId,
  playingText,
  dropIndex,
  keyShown,
  laneFiles,
  laneGroups,
  lanesSubtitle,
  moveToGroup,
  moveTrack,
  nudgeTrack,
  renameTrack,
  setInstrument,
  tempoShown,
  termOffer,
  termOfferText,
  termWord,
  writeBackLanes,
  type LaneGroup,
} from '../src/features/session/arrange';
import { asset } from './fixtures';

function lanesOf(tracks: Asset[], decisions: Decisions = {}, pairs: StereoPair[] = [], extra: Asset[] = []): LaneGroup[] {
  const assets = new Map([...tracks, ...extra].map((file) => [file.id, file]));
  return laneGroups({ tracks, pairs, assets, decisions, mix: null });
}

// A DAWproject's mix as `session_mix` answers it: the lane of a file its session lists takes the mixer's track name,
// unless the user named the track; a file the session doesn't list keeps the name from its file.
test('a lane takes the name of the session track that lists its file', () => {
  const mix: SessionMix = {
    source: 'Bitwig Studio 5.1',
    files: { 'Kick In.wav': { name: 'Kick Inside', lines: ['Level -3.0 dB'] }, 'Snare.wav': { name: 'Snare Top', lines: [] } },
  };
  const tracks = [drum('Kick In.wav', 'Kick'), drum('Snare.wav', 'Snare'), drum('Hat.wav', 'Hats')];
  const snare = tracks[1]?.id ?? '';
  const groups = laneGroups({ tracks, pairs: [], assets: new Map(tracks.map((file) => [file.id, file])), decisions: { [snare]: { group: 'drums', name: 'Snare', order: null } }, mix });
  expect(names(groups).flat().sort()).toEqual(['Hat', 'Kick Inside', 'Snare']);
});

function names(groups: LaneGroup[]): string[][] {
  return groups.map((entry) => entry.lanes.map((lane) => lane.name));
}

function drum(fileName: string, instrument: string | null = null, group: GroupId = 'drums'): Asset {
  return asset({ fileName, relPath: fileName, group, label: { instrument } });
}

describe('lane order', () => {
  test.each([
    {
      what: 'instrument list first, then top before bottom',
      files: [drum('Snare Bottom.wav', 'Snare'), drum('Kick In.wav', 'Kick'), drum('Snare Top.wav', 'Snare')],
      expected: ['Kick In', 'Snare Top', 'Snare Bottom'],
    },
    {
      what: 'numbers by value, case ignored',
      files: [drum('tom 10.wav'), drum('Tom 2.wav'), drum('tom 1.wav')],
      expected: ['tom 1', 'Tom 2', 'tom 10'],
    },
    {
      what: 'lanes with an instrument not in the list come after those with one',
      files: [drum('Clap.wav', 'Clap'), drum('Hat.wav', 'Hats'), drum('Agogo.wav')],
      expected: ['Hat', 'Agogo', 'Clap'],
    },
    {
      what: 'upper before lower, under after up',
      files: [drum('Pad lower.wav'), drum('Pad upper.wav')],
      expected: ['Pad upper', 'Pad lower'],
    },
  ])('$what', ({ files, expected }) => {
    expect(names(lanesOf(files))).toEqual([expected]);
  });

  test('decided orders come first, then the rest by the other rules', () => {
    const [a, b, c] = [drum('A.wav'), drum('B.wav'), drum('C.wav')];
    const decisions: Decisions = { [c.id]: { group: 'drums', name: 'C', order: 0 }, [b.id]: { group: 'drums', name: 'B', order: 5 } };
    expect(names(lanesOf([a, b, c], decisions))).toEqual([['C', 'B', 'A']]);
  });

  test('groups follow the group table and empty groups are left out', () => {
    const vox = drum('Vox.wav', null, 'vocals');
    const bass = drum('Bass.wav', null, 'bass');
    expect(lanesOf([vox, bass]).map((entry) => entry.group.id)).toEqual(['bass', 'vocals']);
  });

  test("the label's instrument counts only while the lane stays in the label's group", () => {
    const snare = drum('Snare.wav', 'Snare');
    const moved = lanesOf([snare], { [snare.id]: { group: 'fx', name: 'Snare', order: null } });
    expect(allLanes(moved)[0]).toMatchObject({ group: 'fx', instrument: null, edited: true });
    expect(allLanes(lanesOf([snare]))[0]).toMatchObject({ instrument: 'Snare', edited: false });
  });
});

describe('joined pairs', () => {
  const left = asset({ fileName: 'Gtr L.wav', group: 'guitars' });
  const right = asset({ fileName: 'Gtr R.wav', group: 'guitars' });
  const pair: StereoPair = { left: left.id, right: right.id, name: 'Gtr', confidence: 'high', reason: '' };

  test('a joined pair is one lane named for the pair, dragging out both files', () => {
    const lanes = allLanes(lanesOf([left], {}, [pair], [right]));
    expect(lanes).toHaveLength(1);
    expect(lanes[0]?.name).toBe('Gtr');
    expect(lanesSubtitle(lanes[0]!)).toBe('Stereo, joined from L + R');
    expect(laneFiles(lanes)).toEqual([left.absPath, right.absPath]);
  });
});

describe('moves', () => {
  const files = [drum('1 Kick.wav'), drum('2 Snare.wav'), drum('3 Hats.wav'), drum('4 Tom.wav')];
  const groups = lanesOf(files);
  const [kick, snare, hats] = files as [Asset, Asset, Asset, Asset];

  test('dragging the first lane below the third puts it third, not fourth', () => {
    const place = dropIndex(groups, kick.id, 'drums', 3);
    expect(names(lanesOf(files, moveTrack(groups, {}, kick.id, 'drums', place)))).toEqual([['2 Snare', '3 Hats', '1 Kick', '4 Tom']]);
  });

  test('a drop in another group keeps its place', () => {
    expect(dropIndex(groups, kick.id, 'bass', 3)).toBe(3);
  });

  test.each([
    { what: 'an index past the end is clamped', index: 99, expected: ['2 Snare', '3 Hats', '4 Tom', '1 Kick'] },
    { what: 'a negative index is clamped', index: -4, expected: ['1 Kick', '2 Snare', '3 Hats', '4 Tom'] },
  ])('$what', ({ index, expected }) => {
    expect(names(lanesOf(files, moveTrack(groups, {}, kick.id, 'drums', index)))).toEqual([expected]);
  });

  test('moving to a group puts the track at its end and numbers only that group', () => {
    const vox = drum('Vox.wav', null, 'vocals');
    const all = lanesOf([...files, vox]);
    const decisions = moveToGroup(all, {}, snare.id, 'vocals');
    expect(decisions[snare.id]).toEqual({ group: 'vocals', name: '2 Snare', order: 1 });
    expect(decisions[vox.id]).toEqual({ group: 'vocals', name: 'Vox', order: 0 });
    expect(decisions[kick.id]).toBeUndefined();
  });

  test('a track that is not a lane changes nothing', () => {
    const decisions: Decisions = {};
    expect(moveTrack(groups, decisions, 'nope', 'drums', 0)).toBe(decisions);
  });

  test.each([
    { what: 'down one', id: snare.id, step: 1 as const, expected: ['1 Kick', '3 Hats', '2 Snare', '4 Tom'] },
    { what: 'up one', id: hats.id, step: -1 as const, expected: ['1 Kick', '3 Hats', '2 Snare', '4 Tom'] },
    { what: 'nothing above the first', id: kick.id, step: -1 as const, expected: null },
  ])('nudge $what', ({ id, step, expected }) => {
    const decisions: Decisions = {};
    const next = nudgeTrack(groups, decisions, id, step);
    if (expected === null) expect(next).toBe(decisions);
    else expect(names(lanesOf(files, next))).toEqual([expected]);
  });

  test('an earlier instrument decision survives a move', () => {
    const decisions: Decisions = { [kick.id]: { group: 'drums', name: '1 Kick', order: null, instrument: 'Kick' } };
    expect(moveTrack(lanesOf(files, decisions), decisions, kick.id, 'drums', 2)[kick.id]?.instrument).toBe('Kick');
  });

  test('writing back keeps every lane where it is', () => {
    const decisions = writeBackLanes(groups, {});
    expect(Object.values(decisions).map((decision) => decision.order)).toEqual([0, 1, 2, 3]);
    expect(names(lanesOf(files, decisions))).toEqual(names(groups));
  });
});

describe('rename and instrument', () => {
  const kick = drum('Kick.wav', 'Kick');
  const groups = lanesOf([kick]);

  test.each([
    { text: '   ', expected: undefined },
    { text: '  Kick   In  ', expected: 'Kick In' },
    { text: 'x'.repeat(150), expected: 'x'.repeat(120) },
  ])('renaming to "$text"', ({ text, expected }) => {
    expect(renameTrack(groups, {}, kick.id, text)[kick.id]?.name).toBe(expected);
  });

  test('a rename keeps the group and the order', () => {
    const decisions: Decisions = { [kick.id]: { group: 'fx', name: 'Kick', order: 3 } };
    expect(renameTrack(lanesOf([kick], decisions), decisions, kick.id, 'Boom')[kick.id]).toEqual({ group: 'fx', name: 'Boom', order: 3 });
  });

  test.each([
    { text: ' Sub   Kick ', instrument: 'Sub Kick', shown: 'Sub Kick' },
    { text: '', instrument: '', shown: null },
    { text: 'y'.repeat(70), instrument: 'y'.repeat(60), shown: 'y'.repeat(60) },
  ])('instrument "$text"', ({ text, instrument, shown }) => {
    const decisions = setInstrument(groups, {}, kick.id, text);
    expect(decisions[kick.id]?.instrument).toBe(instrument);
    expect(allLanes(lanesOf([kick], decisions))[0]?.instrument).toBe(shown);
  });
});

describe('naming-term offer', () => {
  test.each([
    { file: 'BigVerb_Guitar.wav', terms: [], word: 'guitar' },
    { file: 'BigVerb_Guitar.wav', terms: ['guitar'], word: 'verb' },
    { file: 'Final_Mix_v2.wav', terms: [], word: null },
    { file: 'ab_cd.wav', terms: [], word: null },
    { file: 'Shaker2_Take.wav', terms: [], word: null },
    { file: 'Conga Perc.wav', terms: [], word: 'conga' },
  ])('$file with terms $terms offers $word', ({ file, terms, word }) => {
    expect(termWord(file, terms.map((term) => ({ term, group: 'guitars' as GroupId, instrument: null })))).toBe(word);
  });

  const moved = asset({ fileName: 'BigVerb_Guitar.wav', group: 'fx' });
  const groupNow = (file: Asset) => file.label.group;

  test('with no other file holding the word, Vorn remembers it for later scans', () => {
    const offer = termOffer(moved, 'guitars', [moved, asset({ fileName: 'Kick.wav' })], groupNow, []);
    expect(offer).toEqual({ word: 'guitar', group: 'guitars', others: [] });
    expect(termOfferText(offer!)).toBe('Always treat files with “guitar” in the name as Guitars? Vorn will use it on every scan from now on.');
  });

  test('other files with the word, not yet in the group, move with it', () => {
    const other = asset({ fileName: 'guitar_solo.wav', group: 'fx' });
    const already = asset({ fileName: 'Guitar DI.wav', group: 'guitars' });
    const notAudio = asset({ fileName: 'guitar.mid', kind: 'midi', audio: null, group: 'fx' });
    const offer = termOffer(moved, 'guitars', [moved, other, already, notAudio], groupNow, []);
    expect(offer?.others).toEqual([other.id]);
    expect(termOfferText(offer!)).toBe('Always treat files with “guitar” in the name as Guitars? That also moves 1 other file here now.');
  });

  test('a move into Unknown offers nothing', () => {
    expect(termOffer(moved, 'unknown', [moved], groupNow, [])).toBeNull();
  });
});

describe('tempo and key shown', () => {
  test.each([
    { estimate: { value: 120, confidence: 'high', source: 'from the audio' }, tempos: [], shown: { value: "120 BPM (Vorn's estimate, sure)", source: 'from the audio' } },
    { estimate: { value: 92.5, confidence: 'medium', source: 'from the audio' }, tempos: [], shown: { value: "92.5 BPM (Vorn's estimate, likely)", source: 'from the audio' } },
    { estimate: null, tempos: [90, 100, 100, 90], shown: { value: '90 BPM', source: 'from the file names' } },
    { estimate: null, tempos: [], shown: { value: 'Not found', source: null } },
  ])('tempo $shown.value', ({ estimate, tempos, shown }) => {
    expect(tempoShown(estimate, tempos.map((tempoBpm) => asset({ tempoBpm })))).toEqual(shown);
  });

  test('a tempo and key confirmed on Check are shown as confirmed, never as an estimate', () => {
    const tempo = { value: 92.5, confidence: 'medium', source: 'from the audio' };
    const key = { value: { tonic: 'A', mode: 'minor' }, confidence: 'medium', source: 'from the tonal stems' };
    expect(tempoShown(tempo, [], 94)).toEqual({ value: '94 BPM', source: 'you confirmed it on Check' });
    expect(keyShown(key, [], { tonic: 'C', mode: 'major' })).toEqual({ value: 'C major', source: 'you confirmed it on Check' });
    expect(tempoShown(tempo, [], null).value).toBe("92.5 BPM (Vorn's estimate, likely)");
  });

  test('key from the estimate, else the most common file key', () => {
    expect(keyShown({ value: { tonic: 'A', mode: 'minor' }, confidence: 'high', source: 'from the tonal stems' }, [])).toEqual({ value: "A minor (Vorn's estimate, sure)", source: 'from the tonal stems' });
    const files = [asset({ key: { tonic: 'C', mode: 'major' } }), asset({ key: { tonic: 'D', mode: 'minor' } }), asset({ key: { tonic: 'D', mode: 'minor' } })];
    expect(keyShown(null, files)).toEqual({ value: 'D minor', source: 'from the file names' });
  });
});

describe('playing together', () => {
  const kick = drum('Kick.wav', 'Kick');
  const snare = drum('Snare.wav', 'Snare');
  const bass = drum('Bass.wav', null, 'bass');
  const groups = lanesOf([kick, snare, bass]);

  test.each([
    { playing: PLAY_ALL_ID, muted: {}, expected: 'Playing everything · 3 of 3 tracks' },
    { playing: groupPlayId('drums'), muted: { [kick.id]: true }, expected: 'Playing Drums · 1 of 2 tracks' },
    { playing: groupPlayId('bass'), muted: {}, expected: 'Playing Bass · 1 of 1 track' },
    { playing: kick.id, muted: {}, expected: null },
    { playing: null, muted: {}, expected: null },
  ])('$playing reads $expected', ({ playing, muted, expected }) => {
    expect(playingText(playing, groups, muted)).toBe(expected);
  });

  test.each([
    { secs: 0, text: '0:00' },
    { secs: 65.9, text: '1:05' },
    { secs: 3725, text: '62:05' },
    { secs: Number.NaN, text: '0:00' },
  ])('clock $secs', ({ secs, text }) => {
    expect(clockText(secs)).toBe(text);
  });
});
