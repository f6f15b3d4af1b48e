import { describe, expect, test } from 'vitest';
import { KEYS, type KeyValueStore } from '../src/app/settings';
import type { Label } from '../src/records/types';
import type { TagSet } from '../src/features/metadata/metadata';
import {
  acceptSure,
  acceptedText,
  addListValue,
  confirmDetails,
  confirmedTags,
  detailsStatus,
  emptyRecord,
  markFromVorn,
  moveListValue,
  normalised,
  offeredSuggestions,
  readTrackDetails,
  songSuggestions,
  songTitle,
  stripText,
  styleFeedback,
  sureNotAddedText,
  tempoFeelFor,
  withTempoFeel,
  type SongFacts,
  type StyleFeedback,
  type TagSuggestion,
  type TrackRecord,
} from '../src/features/metadata/track_details';

function memoryStore(entries: Record<string, unknown> = {}): KeyValueStore {
  const map = new Map(Object.entries(entries).map(([key, value]) => [key, JSON.stringify(value)]));
  return { getItem: (key) => map.get(key) ?? null, setItem: (key, value) => void map.set(key, value), removeItem: (key) => void map.delete(key) };
}

function record(changes: Partial<TrackRecord> = {}): TrackRecord {
  return { ...emptyRecord(), ...changes };
}

function suggestion(field: TagSuggestion['field'], value: string, confidence: TagSuggestion['confidence'] = 'high'): TagSuggestion {
  return { field, value, confidence, reason: 'r' };
}

function label(group: Label['group'], confidence: Label['confidence'] = 'medium'): Label {
  return { group, instrument: null, confidence, source: 'filename', matched: null };
}

function facts(changes: Partial<SongFacts> = {}): SongFacts {
  return { folderName: 'Song', stems: [], style: null, confirmedTempo: null, tempo: null, confirmedKey: null, key: null, ...changes };
}

describe('values and status', () => {
  test('normalising keeps the track fields only, trimmed, lists without repeats', () => {
    expect(normalised({ title: '  Night ', genre: 'Rock; rock, Pop,', versionType: 'Full mix', mood: '  ', bpm: '' })).toEqual({ title: 'Night', genre: 'Rock, Pop' });
  });

  test.each<[string, TrackRecord | undefined, TagSet, string]>([
    ['no record', undefined, { title: 'A' }, 'new'],
    ['never confirmed', record({ draft: { title: 'A' } }), { title: 'A' }, 'new'],
    ['the same once normalised', record({ confirmed: { title: 'A', genre: 'Rock, Pop' } }), { title: ' A', genre: 'Rock;Pop', versionType: 'Alt' }, 'confirmed'],
    ['a value changed', record({ confirmed: { title: 'A' } }), { title: 'B' }, 'changed'],
    ['a value added', record({ confirmed: { title: 'A' } }), { title: 'A', mood: 'Dark' }, 'changed'],
  ])('%s', (_what, stored, current, status) => {
    expect(detailsStatus(stored, current)).toBe(status);
  });

  test('confirming splits the values into those taken from suggestions and those typed, and forgets removed ones', () => {
    let stored = markFromVorn(record(), 'genre', 'Synthwave', true);
    stored = markFromVorn(stored, 'mood', 'Dark', true);
    const done = confirmDetails(stored, { title: 'Night', genre: 'synthwave, Pop', mood: 'Happy' }, 1234);
    expect(done.record).toEqual({ draft: { title: 'Night', genre: 'synthwave, Pop', mood: 'Happy' }, confirmed: { title: 'Night', genre: 'synthwave, Pop', mood: 'Happy' }, confirmedAt: 1234, fromVorn: { genre: ['Synthwave'] } });
    expect(done.accepted).toEqual({ genre: ['synthwave'] });
    expect(done.typed).toEqual({ title: ['Night'], genre: ['Pop'], mood: ['Happy'] });
    expect(detailsStatus(done.record, { title: 'Night', genre: 'synthwave, Pop', mood: 'Happy' })).toBe('confirmed');
  });

  test('a file confirmed gets new values and shows as changed until confirmed again', () => {
    const done = confirmDetails(undefined, { genre: 'Rock' }, 1).record;
    expect(detailsStatus(done, { genre: 'Rock, Pop' })).toBe('changed');
  });
});

describe('lists', () => {
  test.each<[string, string, string, ReturnType<typeof addListValue>]>([
    ['genre', 'Rock, Pop', 'Funk', { kind: 'ok', value: 'Rock, Pop, Funk' }],
    ['genre', 'Rock, Pop, Funk', 'Soul', { kind: 'full', message: '3 at most: remove one first.' }],
    ['genre', 'Rock, Pop, Funk', 'rock', { kind: 'ok', value: 'Rock, Pop, Funk' }],
    ['instrumentation', 'a,b,c,d,e,f,g', 'h, i', { kind: 'full', message: '8 at most: remove one first.' }],
    ['keywords', '', 'night, drive', { kind: 'ok', value: 'night, drive' }],
  ])('%s "%s" + "%s"', (id, present, added, result) => {
    expect(addListValue(id as 'genre', present, added)).toEqual(result);
  });

  test.each([
    ['A, B, C', 2, -1, 'A, C, B'],
    ['A, B, C', 0, 1, 'B, A, C'],
    ['A, B, C', 0, -1, 'A, B, C'],
    ['A, B, C', 2, 1, 'A, B, C'],
  ] as const)('moving %s at %i by %i', (present, index, by, result) => {
    expect(moveListValue(present, index, by)).toBe(result);
  });
});

describe('suggestions', () => {
  test('offers what is not in the value yet, surest first, each value once', () => {
    const all = [suggestion('genre', 'Pop', 'low'), suggestion('genre', 'Rock', 'medium'), suggestion('genre', 'Funk'), suggestion('genre', 'rock', 'high'), suggestion('mood', 'Dark')];
    expect(offeredSuggestions(all, 'genre', 'funk').map((entry) => [entry.value, entry.confidence])).toEqual([
      ['rock', 'high'],
      ['Pop', 'low'],
    ]);
  });

  test('a single-value field offers three at most, and none equal to its value', () => {
    const keys = ['A minor', 'C major', 'E minor', 'G major'].map((value) => suggestion('key', value, 'medium'));
    expect(offeredSuggestions(keys, 'key', '').map((entry) => entry.value)).toEqual(['A minor', 'C major', 'E minor']);
    expect(offeredSuggestions(keys, 'key', ' a MINOR ').map((entry) => entry.value)).toEqual(['C major', 'E minor', 'G major']);
  });

  test.each([
    [89.9, 'Slow'],
    [90, 'Medium'],
    [119.9, 'Medium'],
    [120, 'Fast'],
  ])('%f BPM feels %s', (bpm, feel) => {
    expect(tempoFeelFor(bpm)).toBe(feel);
  });

  test('a BPM brings its tempo feel along', () => {
    expect(withTempoFeel([suggestion('bpm', '92,5', 'low')]).at(-1)).toEqual({
      field: 'tempoFeel',
      value: 'Medium',
      confidence: 'high',
      reason: 'From the BPM (92,5): below 90 is Slow, 90 to 119 Medium, 120 and up Fast.',
    });
    expect(withTempoFeel([suggestion('genre', 'Pop')])).toHaveLength(1);
  });

  test.each([
    ['Midnight Drive Stems', 'Midnight Drive'],
    ['Midnight Drive (stems)', 'Midnight Drive'],
    ['Song [Multitracks]', 'Song'],
    ['Song multitrack', 'Song'],
    ['Stems', 'Stems'],
    ['Stemsy Song', 'Stemsy Song'],
  ])('the title of "%s" is "%s"', (folder, title) => {
    expect(songTitle(folder)).toBe(title);
  });

  test('the song’s stems give instrumentation, vocals, tempo and key', () => {
    const made = songSuggestions(
      facts({
        folderName: 'Night Stems',
        stems: [
          { fileName: 'Kick.wav', label: label('drums', 'high') },
          { fileName: 'Snare.wav', label: label('drums') },
          { fileName: 'Bass.wav', label: label('bass') },
          { fileName: 'Vox.wav', label: label('vocals') },
        ],
        style: { fileName: 'Mix.wav', genres: [{ label: 'r&b', score: 0.876, confidence: 'medium' }], moods: [{ label: 'dream', confidence: 'low' }] },
        tempo: { value: 123.456, confidence: 'medium', source: 'the beat', voters: 3, agree: 2 },
        key: { value: { tonic: 'A', mode: 'minor' }, confidence: 'high', source: 'the harmony', voters: 3, agree: 3 },
      }),
    );
    expect(made.map((entry) => [entry.field, entry.value, entry.confidence, entry.reason])).toEqual([
      ['title', 'Night', 'medium', "The folder's name."],
      ['genre', 'R&B', 'medium', "Vorn's music model, listening to Mix.wav (88%)."],
      ['mood', 'Dreamy', 'low', "Vorn's music model, listening to Mix.wav."],
      ['instrumentation', 'Drums', 'high', '2 stems read as drums.'],
      ['instrumentation', 'Bass', 'medium', '1 stem read as bass.'],
      ['instrumentation', 'Vocals', 'medium', '1 stem read as vocals.'],
      ['vocals', 'With vocals', 'medium', 'A stem read as vocals (Vox.wav).'],
      ['bpm', '123.5', 'medium', "Vorn's estimate: the beat."],
      ['key', 'A minor', 'medium', "Vorn's estimate: the harmony."],
      ['tempoFeel', 'Fast', 'high', 'From the BPM (123.5): below 90 is Slow, 90 to 119 Medium, 120 and up Fast.'],
    ]);
  });

  test.each<[string, Label['group'][], string | null]>([
    ['four stems with drums and bass', ['drums', 'bass', 'keys', 'synths'], 'Instrumental'],
    ['three stems', ['drums', 'bass', 'keys'], null],
    ['no bass', ['drums', 'keys', 'synths', 'fx'], null],
  ])('vocals from %s', (_what, groups, vocals) => {
    const made = songSuggestions(facts({ stems: groups.map((group, at) => ({ fileName: `${at}.wav`, label: label(group) })) }));
    expect(made.find((entry) => entry.field === 'vocals')?.value ?? null).toBe(vocals);
  });

  test('the tempo confirmed on Check wins over the estimate', () => {
    const made = songSuggestions(facts({ confirmedTempo: 88, tempo: { value: 120, confidence: 'high', source: 's', voters: 1, agree: 1 } }));
    expect(made.filter((entry) => entry.field === 'bpm' || entry.field === 'tempoFeel').map((entry) => [entry.value, entry.confidence])).toEqual([
      ['88', 'high'],
      ['Slow', 'high'],
    ]);
  });

  test('the hint counts the sure suggestions not added yet', () => {
    const all = [suggestion('genre', 'Pop'), suggestion('mood', 'Dark'), suggestion('key', 'A minor', 'medium')];
    expect(sureNotAddedText(all, { genre: 'pop' })).toBe('1 Sure suggestion not added. ');
    expect(sureNotAddedText(all, { genre: 'Rock' })).toBe('2 Sure suggestions not added. ');
    expect(sureNotAddedText(all, { genre: 'Pop', mood: 'dark' })).toBe('');
  });
});

describe('the store and what the makers carry', () => {
  test('records of the wrong shape are dropped, and the older confirmed genre and mood become records', () => {
    const store = memoryStore({
      [KEYS.trackDetails]: { '/a': { draft: { title: 'A' }, confirmed: null, confirmedAt: null, fromVorn: {} }, '/bad': { draft: 'x', confirmed: null, fromVorn: {} }, '/worse': { draft: {}, confirmed: [], fromVorn: {} } },
      [KEYS.confirmedSession]: { '/a': { genre: 'Jazz' }, '/old': { genre: 'Rock, Pop, Funk, Soul', mood: ' ', tempo: 120 }, '/none': { tempo: 90 } },
    });
    const map = readTrackDetails(store);
    expect(Object.keys(map).sort()).toEqual(['/a', '/old']);
    expect(map['/a']?.draft).toEqual({ title: 'A' });
    expect(map['/old']).toEqual({ draft: { genre: 'Rock, Pop, Funk' }, confirmed: { genre: 'Rock, Pop, Funk' }, confirmedAt: 0, fromVorn: {} });
  });

  test('the makers get the confirmed values, normalised, or null', () => {
    expect(confirmedTags(undefined)).toBeNull();
    expect(confirmedTags(record({ draft: { title: 'A' } }))).toBeNull();
    expect(confirmedTags(record({ confirmed: { title: ' ' } }))).toBeNull();
    expect(confirmedTags(record({ confirmed: { title: ' A ', genre: 'Rock;rock', versionType: 'x' } }))).toEqual({ title: 'A', genre: 'Rock' });
  });

  test.each([
    [true, 'Tagged with this track’s confirmed details, each file with its own version.'],
    [false, 'This track’s details aren’t confirmed, so the stems won’t carry its title, genres, moods and the rest.'],
  ])('the strip when confirmed is %s', (confirmed, text) => {
    expect(stripText(confirmed, 'stems')).toBe(text);
  });
});

describe('accepting the sure suggestions', () => {
  const heard = [
    suggestion('genre', 'Synthwave'),
    suggestion('genre', 'Pop', 'medium'),
    suggestion('mood', 'Driving'),
    suggestion('key', 'A minor'),
    suggestion('bpm', '124'),
    suggestion('versionType' as 'genre', 'Full mix'),
  ];

  test('adds sure list values, fills empty single fields only, and a tempo feel from the BPM', () => {
    const result = acceptSure({ genre: 'Rock', key: 'E minor' }, heard);
    expect(result.values).toEqual({ genre: 'Rock, Synthwave', key: 'E minor', mood: 'Driving', bpm: '124', tempoFeel: 'Fast' });
    expect(result.taken.map((entry) => entry.field)).toEqual(['genre', 'mood', 'bpm', 'tempoFeel']);
  });

  test('a full list takes nothing more, a present value is not taken twice, and a sure tempo feel wins over the BPM', () => {
    const result = acceptSure({ genre: 'A, B, C', mood: 'driving', bpm: '80' }, [...heard, suggestion('tempoFeel', 'Medium')]);
    expect(result.values).toMatchObject({ genre: 'A, B, C', mood: 'driving', bpm: '80', tempoFeel: 'Medium' });
    expect(result.taken.map((entry) => entry.field)).toEqual(['key', 'tempoFeel']);
  });

  test('a confirmed record given new sure values and confirmed again stays confirmed', () => {
    const confirmed = confirmDetails(undefined, { title: 'Night' }, 1).record;
    const { values, taken } = acceptSure({ title: 'Night' }, heard);
    const marked = taken.reduce((stored, entry) => markFromVorn(stored, entry.field, entry.value, true), confirmed);
    expect(detailsStatus(marked, values)).toBe('changed');
    const again = confirmDetails(marked, values, 2);
    expect(detailsStatus(again.record, values)).toBe('confirmed');
    expect(again.accepted).toEqual({ genre: ['Synthwave'], mood: ['Driving'], key: ['A minor'], bpm: ['124'], tempoFeel: ['Fast'] });
    expect(again.typed).toEqual({ title: ['Night'] });
  });

  test.each([
    [{ values: 3, confirmed: 1, yours: 0, unheard: 0 }, '3 sure values accepted; 1 track confirmed. Likely and Unsure suggestions are left for you. Nothing is written into a file until you write the tags.'],
    [
      { values: 1, confirmed: 0, yours: 2, unheard: 1 },
      "1 sure value accepted; 0 tracks confirmed. 2 tracks have changes of yours: confirm them in Track details. Vorn hasn't listened to 1 file yet. Likely and Unsure suggestions are left for you. Nothing is written into a file until you write the tags.",
    ],
    [{ values: 0, confirmed: 0, yours: 1, unheard: 0 }, '0 sure values accepted; 0 tracks confirmed. 1 track has changes of yours: confirm it in Track details. Likely and Unsure suggestions are left for you. Nothing is written into a file until you write the tags.'],
  ])('the status after %j', (counts, text) => {
    expect(acceptedText(counts)).toBe(text);
  });
});

describe('style feedback on confirming', () => {
  const offered: TagSuggestion[] = [
    { field: 'genre', value: 'Synthwave', confidence: 'high', reason: '' },
    { field: 'genre', value: 'R&B', confidence: 'low', reason: '' },
    { field: 'mood', value: 'Dreamy', confidence: 'medium', reason: '' },
    { field: 'bpm', value: '120', confidence: 'high', reason: '' },
  ];
  const genreGuesses = [
    { label: 'synthwave', score: 0, confidence: 'high' },
    { label: 'r&b', score: 0, confidence: 'low' },
  ];
  test.each<[string, TagSet, readonly TagSuggestion[], string | null, Pick<StyleFeedback, 'task' | 'action' | 'value'>[]]>([
    ['every genre among the guesses is confirmed', { genre: 'synthwave, R&B', bpm: '120' }, offered, '/m/a.wav', [{ task: 'genre', action: 'confirmed', value: 'synthwave, R&B' }]],
    ['a genre of the user’s own corrects', { genre: 'Synthwave, Techno', mood: 'Dreamy' }, offered, '/m/a.wav', [{ task: 'genre', action: 'corrected', value: 'Synthwave, Techno' }, { task: 'mood', action: 'confirmed', value: 'Dreamy' }]],
    ['a mood with nothing suggested for it corrects', { mood: 'Calm' }, offered.slice(0, 2), '/m/a.wav', [{ task: 'mood', action: 'corrected', value: 'Calm' }]],
    ['no genre or mood sends nothing', { title: 'Night Drive', bpm: '120' }, offered, '/m/a.wav', []],
    ['no file listened to sends nothing', { genre: 'Synthwave' }, offered, null, []],
  ])('%s', (_what, confirmed, suggestions, file, answers) => {
    const sent = styleFeedback(confirmed, suggestions, file, '/m');
    expect(sent.map(({ task, action, value }) => ({ task, action, value }))).toEqual(answers);
    for (const feedback of sent) expect(feedback).toMatchObject({ file, folder: '/m' });
  });

  test('the guesses are the field’s suggestions in lower case without scores', () => {
    expect(styleFeedback({ genre: 'Synthwave' }, offered, '/m/a.wav', null)[0]?.guesses).toEqual(genreGuesses);
  });
});
