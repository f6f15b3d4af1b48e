import { describe, expect, test } from 'vitest';
import {
  channelsText,
  cleanFormatText,
  countText,
  durationText,
  fileOrderCompare,
  keyEstimateText,
  labelBadge,
  labelSourceText,
  openedText,
  peakText,
  sampleRateText,
  scanFormatText,
  sizeText,
  styleLabelText,
  styleListText,
  trackNameFromFile,
  videoText,
} from '../src/common/format';
import { normaliseGroup } from '../src/common/groups';
import { keyShown } from '../src/features/session/arrange';
import { factValue, keyText } from '../src/features/session/check';
import { factsLine } from '../src/features/session/deliver';
import { filesOf } from '../src/app/derive';
import { keyFirstOption } from '../src/features/session/stems';
import { asset } from './fixtures';

describe('durations', () => {
  test.each([
    [null, '–'],
    [-1, '–'],
    [Number.NaN, '–'],
    [0, '0:00.0'],
    [5.24, '0:05.2'],
    [185.2, '3:05.2'],
    [59.96, '1:00.0'],
    [3599.94, '59:59.9'],
    [3599.96, '1:00:00.0'],
    [3725.5, '1:02:05.5'],
    [36000, '10:00:00.0'],
  ])('%s s reads %s', (secs, text) => {
    expect(durationText(secs)).toBe(text);
  });
});

describe('sample rates', () => {
  test.each([
    [null, '–'],
    [48000, '48 kHz'],
    [44100, '44.1 kHz'],
    [96000, '96 kHz'],
    [88200, '88.2 kHz'],
    [22050, '22.1 kHz'],
  ])('%s reads %s', (rate, text) => {
    expect(sampleRateText(rate)).toBe(text);
  });
});

describe('sizes', () => {
  test.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10 * 1024, '10 KB'],
    [1024 * 1024 * 3.25, '3.3 MB'],
    [1024 ** 3 * 12.4, '12 GB'],
    [1024 ** 4 * 2, '2.0 TB'],
    [1024 ** 5, '1024 TB'],
    // Rounding that reaches the next step reads in it.
    [1_048_500, '1.0 MB'],
    [10_200, '10 KB'],
    [1024 ** 3 - 1, '1.0 GB'],
  ])('%s bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe('peaks', () => {
  test.each([
    [null, '–'],
    [0, '−∞ dBFS'],
    [0.000001, '−∞ dBFS'],
    [1, '0.0 dBFS'],
    [0.5, '−6.0 dBFS'],
    [0.99999, '0.0 dBFS'],
    [1.5, '+3.5 dBFS'],
    [0.1, '−20.0 dBFS'],
  ])('%s reads %s', (peak, text) => {
    expect(peakText(peak)).toBe(text);
  });
});

describe('channels and video', () => {
  test.each([
    [null, '–'],
    [1, 'Mono'],
    [2, 'Stereo'],
    [6, '6 ch'],
  ])('%s channels read %s', (channels, text) => {
    expect(channelsText(channels)).toBe(text);
  });

  test.each([
    [{ width: 1920, height: 1080, frameRate: 25 }, '1920×1080 · 25 fps'],
    [{ width: 1920, height: 1080, frameRate: 29.97 }, '1920×1080 · 29.97 fps'],
    [{ width: 1920, height: 1080, frameRate: 23.976023976 }, '1920×1080 · 23.976 fps'],
    [{ width: 1280, height: 720, frameRate: null }, '1280×720'],
    [{ width: null, height: null, frameRate: 24.5 }, '24.5 fps'],
    [{ width: 640, height: null, frameRate: null }, 'Video'],
    [null, 'Video'],
  ])('%j reads %s', (video, text) => {
    expect(videoText(video)).toBe(text);
  });
});

describe('counts', () => {
  test.each([
    [0, 'file', undefined, '0 files'],
    [1, 'file', undefined, '1 file'],
    [1204, 'file', undefined, '1,204 files'],
    [2, 'set', undefined, '2 sets'],
    [3, 'video', undefined, '3 videos'],
  ])('%i %s', (n, singular, plural, text) => {
    expect(countText(n, singular, plural)).toBe(text);
  });
});

describe('track names from file names', () => {
  test.each([
    ['Lead_Vox.wav', 'Lead Vox'],
    ['Bass  DI__final.aiff', 'Bass DI final'],
    ['.hidden', '.hidden'],
    ['Kick.verylongext', 'Kick.verylongext'],
    ['Snare.flac', 'Snare'],
    ['___.wav', '___.wav'],
    [' Pad .mp3', 'Pad'],
    ['no extension', 'no extension'],
  ])('%s gives %s', (file, name) => {
    expect(trackNameFromFile(file)).toBe(name);
  });
});

describe('formats', () => {
  const cases = [
    {
      what: '24-bit WAV',
      asset: asset({ container: 'wav', audio: { codec: '24-bit PCM', bitsPerSample: 24, sampleFormat: 'int' } }),
      scan: 'WAV 24-bit',
      clean: 'WAV 24-bit',
    },
    {
      what: 'float WAV without a stated depth',
      asset: asset({ container: 'wav', audio: { codec: '32-bit float PCM', bitsPerSample: null, sampleFormat: 'float' } }),
      scan: 'WAV 32-bit float',
      clean: 'WAV 32-bit float',
    },
    {
      what: 'AIFF float',
      asset: asset({ container: 'aiff', audio: { codec: '32-bit float PCM', bitsPerSample: 32, sampleFormat: 'float' } }),
      scan: 'AIFF 32-bit float',
      clean: 'AIFF 32-bit float',
    },
    {
      what: 'MP3',
      asset: asset({ container: 'mp3', extension: 'mp3', audio: { codec: 'mp3', bitsPerSample: null, sampleFormat: 'compressed' } }),
      scan: 'MP3',
      clean: 'MP3',
    },
    {
      what: 'AAC in MP4',
      asset: asset({ container: 'mp4', extension: 'm4a', audio: { codec: 'AAC', bitsPerSample: null, sampleFormat: 'compressed' } }),
      scan: 'M4A AAC',
      clean: 'M4A',
    },
    {
      what: 'Ogg Vorbis',
      asset: asset({ container: 'ogg', extension: 'ogg', audio: { codec: 'VORBIS', bitsPerSample: null, sampleFormat: 'compressed' } }),
      scan: 'OGG VORBIS',
      clean: 'OGG',
    },
    {
      what: 'a text file',
      asset: asset({ kind: 'unknown', container: 'unknown', extension: 'txt', audio: null }),
      scan: 'Not audio',
      clean: 'Not audio',
    },
    {
      what: 'MIDI',
      asset: asset({ kind: 'midi', container: 'midi', extension: 'mid', audio: null }),
      scan: 'MIDI',
      clean: 'MIDI',
    },
    {
      what: 'unreadable audio of an unknown container',
      asset: asset({ kind: 'audio', container: 'unknown', extension: null, audio: null }),
      scan: 'AUDIO',
      clean: 'AUDIO',
    },
    {
      what: 'video without an extension',
      asset: asset({ kind: 'video', container: 'unknown', extension: null, audio: null, video: { durationSecs: 10, width: 1920, height: 1080, frameRate: 25, hasAudio: true } }),
      scan: 'MOV 1920×1080 · 25 fps',
      clean: 'MOV 1920×1080 · 25 fps',
    },
  ];
  test.each(cases)('$what', ({ asset: file, scan, clean }) => {
    expect(scanFormatText(file)).toBe(scan);
    expect(cleanFormatText(file)).toBe(clean);
  });
});

describe('labels', () => {
  test.each([
    [{ source: 'filename', matched: 'kick' }, null, 'From the file name ("kick")'],
    [{ source: 'filename', matched: null }, null, 'From the file name'],
    [{ source: 'userLexicon', matched: 'gtr' }, null, 'From your naming terms ("gtr")'],
    [{ source: 'userLexicon', matched: null }, null, 'From your naming terms'],
    [{ source: 'user', matched: null }, 'Heard a kick', 'Set by you'],
    [{ source: 'audio', matched: null }, 'Heard a kick drum.', 'From the sound. Heard a kick drum.'],
    [{ source: 'audio', matched: null }, null, 'From the sound: the file name gave no clue'],
    [{ source: 'none', matched: null }, 'Sounds like a pad.', "The file name doesn't say, and sounds like a pad."],
    [{ source: 'none', matched: null }, '', "The file name doesn't say what this is"],
  ] as const)('%j with %s', (label, heard, text) => {
    expect(labelSourceText(label, heard)).toBe(text);
  });

  test.each([
    ['unknown', 'high', 'Needs a look'],
    ['drums', 'high', null],
    ['drums', 'medium', 'Likely'],
    ['bass', 'low', 'Suggested'],
  ] as const)('%s at %s confidence: %s', (group, confidence, badge) => {
    expect(labelBadge(group, confidence)).toBe(badge);
  });

  test.each([
    ['r&b', 'R&B'],
    ['lo-fi', 'Lo-Fi'],
    ['dream', 'Dreamy'],
    ['drum and bass', 'Drum and Bass'],
    ['hip hop', 'Hip Hop'],
  ])('style %s reads %s', (label, text) => {
    expect(styleLabelText(label)).toBe(text);
  });

  test('a list of styles carries the confidence words', () => {
    expect(
      styleListText([
        { label: 'lo-fi', confidence: 'high' },
        { label: 'dream', confidence: 'medium' },
        { label: 'ambient', confidence: 'low' },
      ]),
    ).toBe('Lo-Fi (sure), Dreamy (likely), Ambient (unsure)');
  });

  test.each([
    ['leadVocal', 'vocals'],
    ['backingVocals', 'vocals'],
    ['drums', 'drums'],
    ['stringsBrass', 'stringsBrass'],
    ['horns', 'unknown'],
    [7, 'unknown'],
    [null, 'unknown'],
  ])('stored group %s reads %s', (stored, group) => {
    expect(normaliseGroup(stored)).toBe(group);
  });
});

describe('when a Recent folder was opened', () => {
  const now = 1_750_000_000;
  const day = 86400;
  test.each([
    [now, 'Today'],
    [now - day + 1, 'Today'],
    [now - day, 'Yesterday'],
    [now - 2 * day + 1, 'Yesterday'],
    [now - 2 * day, '2 days ago'],
    [now - 30 * day, '30 days ago'],
  ])('%i reads %s', (opened, text) => {
    expect(openedText(opened, now)).toBe(text);
  });

  test('31 days ago shows the date', () => {
    const opened = now - 31 * day;
    expect(openedText(opened, now, 'en-GB')).toBe(
      new Date(opened * 1000).toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' }),
    );
    expect(openedText(opened, now, 'en-GB')).not.toMatch(/days ago/);
  });
});

describe('a key estimate reads alike on every screen', () => {
  const key = { tonic: 'F#', mode: 'minor' as const };
  test.each(['high', 'medium', 'low'] as const)('%s confidence', (confidence) => {
    const estimate = { value: key, confidence, source: 'from the tonal stems', voters: 2, agree: 2 };
    const check = factValue(null, estimate, keyText);
    const arrange = keyShown(estimate, []).value;
    const stems = keyFirstOption(null, estimate);
    const bounce = factsLine({ tempo: null, tempoConfirmed: false, key, keyConfirmed: false }, { tempo: null, key: confidence });
    expect(new Set([check, arrange, stems])).toEqual(new Set([keyEstimateText(key, confidence)]));
    expect(bounce).toContain(` · ${keyEstimateText(key, confidence)}.`);
  });

  test('the wording says it is an estimate and how sure it is', () => {
    expect(keyEstimateText(key, 'high')).toBe("F# minor (Vorn's estimate, sure)");
    expect(keyEstimateText(key, 'medium')).toBe("F# minor (Vorn's estimate, likely)");
    expect(keyEstimateText(key, 'low')).toBe("F# minor (Vorn's estimate, a guess)");
  });
});

describe('the order files are listed in', () => {
  const listed = (paths: string[]) => [...paths].sort(fileOrderCompare);

  test.each([
    ['numbers by their value', ['10 Keys.wav', '2 Bass.wav', '1 Kick.wav'], ['1 Kick.wav', '2 Bass.wav', '10 Keys.wav']],
    ['letters without regard to case', ['snare.wav', 'Bass.wav', 'kick.wav'], ['Bass.wav', 'kick.wav', 'snare.wav']],
    ['track numbers before unnumbered names', ['Mix.wav', '03_Vox.wav', '01-Kick.wav'], ['01-Kick.wav', '03_Vox.wav', 'Mix.wav']],
    ['a track number wherever the file lies', ['Drums/02 Snare.wav', '01 Kick.wav', 'Vox/03 Lead.wav'], ['01 Kick.wav', 'Drums/02 Snare.wav', 'Vox/03 Lead.wav']],
    ['numbers inside a name by their value', ['Take 10.wav', 'Take 9.wav', 'take 1.wav'], ['take 1.wav', 'Take 9.wav', 'Take 10.wav']],
    ['a folder of unnumbered files in natural order', ['Vox/Lead.wav', 'Drums/Kick.wav', 'Bass.wav'], ['Bass.wav', 'Drums/Kick.wav', 'Vox/Lead.wav']],
  ])('%s', (_what, paths, expected) => {
    expect(listed(paths)).toEqual(expected);
  });

  test('the page lists a folder in that order, whatever order the files were measured in', () => {
    const files = ['10 Keys.wav', 'mix.wav', '2 Bass.wav', '1 Kick.wav'].map((relPath) => asset({ relPath, fileName: relPath }));
    const state = { assets: new Map(files.map((file) => [file.id, file])), arrival: files.map((file) => file.id) };
    expect(filesOf(state).map((file) => file.relPath)).toEqual(['1 Kick.wav', '2 Bass.wav', '10 Keys.wav', 'mix.wav']);
  });

  test('a state of the folder is sorted once, and each new state gets its own list', () => {
    const files = ['2 Bass.wav', '1 Kick.wav'].map((relPath) => asset({ relPath, fileName: relPath }));
    const state = { assets: new Map(files.map((file) => [file.id, file])), arrival: files.map((file) => file.id) };
    const names = (listed: readonly { relPath: string }[]) => listed.map((file) => file.relPath);
    expect(filesOf(state)).toBe(filesOf({ ...state }));

    const added = asset({ relPath: '0 Click.wav', fileName: '0 Click.wav' });
    const grown = { assets: new Map(state.assets).set(added.id, added), arrival: [...state.arrival, added.id] };
    expect(names(filesOf(grown))).toEqual(['0 Click.wav', '1 Kick.wav', '2 Bass.wav']);

    // Another arrival list over the same files is a new state too.
    const shorter = { assets: state.assets, arrival: state.arrival.slice(1) };
    expect(names(filesOf(shorter))).toEqual(['1 Kick.wav']);
    expect(names(filesOf(state))).toEqual(['1 Kick.wav', '2 Bass.wav']);
  });
});
