// The Cutdowns screen's rules: the lengths asked for, the choice sent for a length, the nudged joins, the memory
// read back, and the texts of joins, marks and the go row.

import { describe, expect, test } from 'vitest';
import {
  askOf,
  barOfMoment,
  checkedMemory,
  choiceOf,
  effectiveLengths,
  foundEditsText,
  freshMemory,
  goRowText,
  heardSummary,
  madeOtherText,
  makeButtonText,
  makeLengths,
  momentText,
  newNote,
  noteText,
  nudged,
  playableFiles,
  type CutdownMemory,
} from '../src/features/cutdowns/cutdowns';
import type { BarSegment, CandidateView, CutdownNote, MadeCutdown, TrackMap } from '../src/records/cutdown_records';

function candidate(segments: BarSegment[], extra: Partial<CandidateView> = {}): CandidateView {
  return { segments, kind: 'hook first', confidence: 'Likely', score: 1, joinQ: [], vocalShift: [], hookAt: 0, endKind: 'real', ...extra };
}

function map(): TrackMap {
  return {
    track: 'Song',
    duration: 112,
    tempo: 120,
    meter: 4,
    key: 'A minor',
    grid: true,
    bars: Array.from({ length: 57 }, (_, i) => i * 2),
    sections: [{ start: 0, end: 56, label: 'A', hook: false }],
    ending: 'real ending',
    stems: [['Bass', 'bass']],
    roles: [],
    leftOut: [],
    lengths: [
      { length: 30, refused: null, notes: [], candidates: [candidate([[40, 55]]), candidate([[12, 24], [52, 55]])], learnt: false, more: 3 },
      { length: 15, refused: 'too short for the hook', notes: [], candidates: [], learnt: false, more: 0 },
    ],
    mixTypes: [['full', true, null], ['instrumental', false, 'no vocal stem'], ['underscore', true, null]],
    stemsKey: 'key',
  };
}

function made(segments: BarSegment[], joins: Partial<MadeCutdown['joins'][number]>[] = [], heard: boolean[] = []): MadeCutdown {
  return {
    length: 30,
    refused: null,
    candidate_rank: 0,
    candidate: { segments, kind: 'x', end_kind: 'real', score: 1 },
    joins: joins.map((j) => ({ edit_at: 10, click: false, level_ok: true, tone_ok: true, vocal_chop: false, ...j })),
    fixes: [],
    final_hit: null,
    samples: 30 * 44100,
    rate: 44100,
    judge: { joins: heard.map((h) => ({ heard: h })) },
    passed_over: ['hook first → ending: join 1 level jumps'],
  };
}

function note(extra: Partial<CutdownNote>): CutdownNote {
  return { atUnix: 1, track: 't', length: 30, mixType: 'full', segments: [[12, 24], [52, 55]], sourceSecs: [], joinsAt: [24], endKind: 'real', finalHitAt: null, time: 0, word: null, ...extra };
}

describe('the lengths asked for', () => {
  test.each([
    ['all three, no Other', [60, 30, 15], '', [60, 30, 15]],
    ['Other 4 adds nothing', [30], '4', [30]],
    ['Other 301 adds nothing', [30], '301', [30]],
    ['Other 45.26 becomes 45.3, in its place by length', [60, 30], '45.26', [60, 45.3, 30]],
    ['Other 60 beside a ticked 60 is one length', [60, 15], '60', [60, 15]],
    ['a word adds nothing', [15], 'soon', [15]],
    ['the ends of the range count', [], '300', [300]],
  ])('%s', (_name, ticked, other, expected) => {
    expect(effectiveLengths(ticked, other)).toEqual(expected);
  });

  test('only lengths the preview offers and that are still asked for are made', () => {
    const memory = freshMemory(map(), [30, 15], '');
    expect(makeLengths(memory)).toEqual([30]);
    expect(makeLengths({ ...memory, lengths: [15] })).toEqual([]);
  });
});

describe('what finding edits says', () => {
  const lengths = map().lengths;
  const [made, refused] = [lengths[0]!, lengths[1]!];
  test.each([
    ['every length found', [made, { ...made, length: 60 }], 'Found edits for 2 lengths.'],
    ['one found, one refused', [made, refused], "Found edits for 1 length; 1 length can't be made."],
    ['the one length refused', [refused], "Found no edits: the length can't be made."],
    ['every length refused', [refused, { ...refused, length: 60 }, { ...refused, length: 30 }], 'Found no edits: none of the 3 lengths can be made.'],
  ])('%s', (_name, asked, text) => {
    expect(foundEditsText({ ...map(), lengths: asked })).toBe(text);
  });
});

describe('nudging a join', () => {
  test.each<[string, BarSegment[], number, -1 | 1, BarSegment[] | null]>([
    ['a bar later', [[0, 8], [16, 24]], 0, 1, [[0, 9], [17, 24]]],
    ['a bar earlier', [[0, 8], [16, 24]], 0, -1, [[0, 7], [15, 24]]],
    ['refused when the first segment would be shorter than a bar', [[7, 8], [16, 24]], 0, -1, null],
    ['refused when the second segment would be shorter than a bar', [[0, 8], [23, 24]], 0, 1, null],
    ['refused for a join that is not there', [[0, 8]], 0, 1, null],
    ['the second join of three segments', [[0, 4], [8, 12], [20, 24]], 1, 1, [[0, 4], [8, 13], [21, 24]]],
  ])('%s', (_name, segments, join, by, expected) => {
    expect(nudged(segments, join, by)).toEqual(expected);
  });
});

describe('the choice sent for a length', () => {
  const base = freshMemory(map(), [60, 30, 15], '');

  test('an offered candidate by place and identity, chose only when the user picked it', () => {
    expect(choiceOf(base, 30)).toEqual({ length: 30, candidate: 0, pick: { segments: [[40, 55]], endKind: 'real' }, chose: false });
    const picked = { ...base, picked: { ...base.picked, '30': { candidate: 1, segments: null, touched: true } } };
    expect(choiceOf(picked, 30)).toEqual({ length: 30, candidate: 1, pick: { segments: [[12, 24], [52, 55]], endKind: 'real' }, chose: true });
  });

  test('an edit Try another found is sent as that edit', () => {
    const asked = { ...base, extra: { '30': [candidate([[20, 35]], { asked: true })] }, picked: { ...base.picked, '30': { candidate: 2, segments: null, touched: true } } };
    expect(choiceOf(asked, 30)).toEqual({ length: 30, edit: { segments: [[20, 35]], endKind: 'real' }, chose: true });
  });

  test("the user's own segments go with the candidate they came from", () => {
    const own = { ...base, picked: { ...base.picked, '30': { candidate: 1, segments: [[12, 25], [53, 55]] as BarSegment[], touched: true } } };
    expect(choiceOf(own, 30)).toEqual({ length: 30, segments: [[12, 25], [53, 55]], candidate: 1, pick: { segments: [[12, 24], [52, 55]], endKind: 'real' }, edit: null, chose: true });
  });

  test('Try another asks from the edit Vorn made when it made another than the one selected', () => {
    const heard = { ...base, picked: { ...base.picked, '30': { candidate: 1, segments: null, touched: true } }, heard: { '30': made([[40, 54]]) } };
    const ask = askOf(heard, 30, 'start');
    expect(ask.current).toEqual({ segments: [[40, 54]], endKind: 'real' });
    expect(ask.seen).toEqual([
      { segments: [[40, 55]], endKind: 'real' },
      { segments: [[12, 24], [52, 55]], endKind: 'real' },
      { segments: [[40, 54]], endKind: 'real' },
    ]);
    expect(ask.change).toBe('start');
  });

  test('a fresh memory keeps only the mixes the track can make', () => {
    expect(base.mixes).toEqual(['full', 'underscore']);
  });
});

describe('the memory read back', () => {
  const stored = (change: Record<string, unknown>) => ({ ...freshMemory(map(), [60, 30, 15], ''), ...change });

  test.each([
    ['format 2', { v: 2 }],
    ['a preview without bars', { preview: { ...map(), bars: undefined } }],
    ['a preview whose bars are not numbers', { preview: { ...map(), bars: ['a'] } }],
    ['a preview without a track name', { preview: { ...map(), track: 3 } }],
  ])('%s is ignored', (_name, change) => {
    expect(checkedMemory(stored(change))).toBeNull();
  });

  test('done without a run reads as ready; bad entries fall back', () => {
    const memory = checkedMemory(
      stored({
        phase: 'done',
        run: null,
        picked: { '30': { candidate: -1, segments: null }, '15': { candidate: 0, segments: [[1, 'x']] } },
        mixes: ['full', 'loud'],
        format: 'mp3',
        listenMix: 'dry',
        stems: false,
        heard: { '30': { length: 30, joins: [] }, '99': { length: 99, joins: [] }, '15': 'x' },
      }),
    ) as CutdownMemory;
    expect(memory.phase).toBe('ready');
    expect(memory.picked).toEqual({ '30': { candidate: 0, segments: null, touched: false }, '15': { candidate: 0, segments: null, touched: false } });
    expect(memory.mixes).toEqual(['full']);
    expect(memory.format).toBe('i24');
    expect(memory.listenMix).toBe('full');
    expect(memory.stems).toBe(false);
    expect(memory.fullLength).toBe(true);
    expect(Object.keys(memory.heard)).toEqual(['30']);
  });

  test('a done state with its run comes back done', () => {
    const run = { result: { outDir: '/m/Song Cutdowns', files: [], edits: [], refused: [], notes: [] }, verdict: null, passed: null, receipt: null };
    expect(checkedMemory(stored({ phase: 'done', run }))?.phase).toBe('done');
  });
});

describe('the texts', () => {
  test.each([
    ['one stretch', made([[40, 55]]), 'One stretch, no joins.'],
    ['a click needs a listen', made([[0, 8], [16, 24]], [{ click: true }]), '1 of 1 joins need a listen.'],
    ['one clean join', made([[0, 8], [16, 24]], [{}], [false]), 'The join passes: no click, level and tone within what the music does itself. By ear: no join stands out.'],
    ['two joins, the second heard', made([[0, 4], [8, 12], [16, 24]], [{}, {}], [false, true]), 'Both joins pass: no click, level and tone within what the music does itself. By ear: join 2 may be heard.'],
    ['three joins', made([[0, 4], [8, 12], [16, 20], [24, 28]], [{}, {}, {}], [true, false, true]), 'All 3 joins pass: no click, level and tone within what the music does itself. By ear: join 1 and 3 may be heard.'],
  ])('the heard summary of %s', (_name, heard, text) => {
    expect(heardSummary(heard)).toBe(text);
  });

  test('Vorn making its next best says why and which bars', () => {
    expect(madeOtherText(made([[40, 55]]), [[12, 24], [52, 55]])).toBe('That edit failed a join check (hook first → ending: join 1 level jumps), so it made its next best instead: bars 41-55.');
    expect(madeOtherText(made([[40, 55]]), [[40, 55]])).toBeNull();
  });

  test.each([
    ['on a join, with its word', { time: 24.3, word: 'join' }, '0:24.3 join (0.3 s after join 1)'],
    ['just before a join', { time: 23.6 }, '0:23.6 (0.4 s before join 1)'],
    ['too far before a join', { time: 23.4 }, '0:23.4'],
    ['past a minute', { time: 75.04, joinsAt: [] }, '1:15.0'],
  ])('a note %s', (_name, change, text) => {
    expect(noteText(note(change))).toBe(text);
  });

  test('the new note is the one at the marked time, within 2 ms', () => {
    const notes = [note({ atUnix: 1, time: 3 }), note({ atUnix: 2, time: 10.001 }), note({ atUnix: 3, time: 10.01 })];
    expect(newNote(notes, 30, 10)?.atUnix).toBe(2);
    expect(newNote(notes, 60, 10)).toBeNull();
  });

  test.each([
    [2, ['full', 'instrumental', 'underscore'], false, '2 cutdowns × Full, Instrumental and Underscore', 'Make 2 cutdowns'],
    [1, ['underscore', 'full'], false, '1 cutdown × Full and Underscore', 'Make 1 cutdown'],
    [1, [], false, '1 cutdown × no mix chosen', 'Make 1 cutdown'],
    [0, ['full'], false, 'No length ticked that can be made', 'Make cutdowns'],
    [3, ['full'], true, '3 cutdowns × Full', 'Making…'],
  ] as const)('the go row for %i with %j', (count, mixes, making, row, button) => {
    expect(goRowText(count, mixes)).toBe(row);
    expect(makeButtonText(count, making)).toBe(button);
  });

  test('moments to a tenth', () => {
    expect(momentText(0)).toBe('0:00.0');
    expect(momentText(59.96)).toBe('1:00.0');
    expect(momentText(-2)).toBe('0:00.0');
  });
});

describe('the made files that can be played', () => {
  test.each([
    ['audio of any case, in the folder', '/m/Song Cutdowns', ['Song 30.wav', 'Song 15.FLAC', 'Cutdowns edit list.csv', 'notes.txt'], ['/m/Song Cutdowns/Song 30.wav', '/m/Song Cutdowns/Song 15.FLAC']],
    ['none from a stems folder', '/m/Song Cutdowns/', ['stems/30/Bass.wav', 'Song 60.aiff'], ['/m/Song Cutdowns/Song 60.aiff']],
    ["the folder's own separator", 'C:\\Music\\Song Cutdowns', ['Song 30.m4a', 'Stems\\Bass.wav'], ['C:\\Music\\Song Cutdowns\\Song 30.m4a']],
  ])('%s', (_name, outDir, files, expected) => {
    expect(playableFiles(outDir, files)).toEqual(expected);
  });
});

describe('a mark placed on the song', () => {
  // Bars of 2 s from 0, then one bar of 4 s: 0, 2, 4, 6, 10.
  const bars = [0, 2, 4, 6, 10];
  test.each<[string, BarSegment[], number, number | null]>([
    ['inside the first segment', [[1, 3]], 1, 1.5],
    ['past a join, in the next segment', [[0, 1], [3, 4]], 3, 3.25],
    ['on the join itself', [[0, 1], [3, 4]], 2, 1],
    ['past the music of the edit', [[0, 1]], 5, null],
  ])('%s', (_name, segments, time, bar) => {
    expect(barOfMoment(bars, segments, time)).toBe(bar);
  });
});
