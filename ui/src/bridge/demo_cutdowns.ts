// The demo's answers for the Cutdowns screen: a bar map of the demo song at 100 BPM with its offered edits, made
// auditions that say what they checked, another edit once per length, marks kept for the life of the demo, and a
// run that reports a folder it never writes.

import type { Channel } from './bridge';
import type { CutdownChoice, CutdownsOperations } from './cutdowns_api';
import type { BarSegment, CandidateView, CutdownEvent, CutdownNote, MadeCutdown, MixId, TrackMap } from '../records/cutdown_records';
import { later } from './demo_timing';

const BAR_SECS = 2.4;
const FIRST_BAR = 0.4;
const BAR_COUNT = 80;
const RATE = 48000;
const TRACK = 'Midnight Drive';

function candidate(segments: BarSegment[], kind: string, confidence: string, score: number): CandidateView {
  const joins = Math.max(0, segments.length - 1);
  return { segments, kind, confidence, score, joinQ: Array.from({ length: joins }, () => 0.9), vocalShift: Array.from({ length: joins }, () => 0), hookAt: 0, endKind: 'real' };
}

const CANDIDATES: Record<number, CandidateView[]> = {
  60: [
    candidate([[24, 40], [71, 80]], 'from the first chorus → ending', 'Likely', 4.8),
    candidate([[0, 8], [32, 40], [71, 80]], 'intro → bars 33-40 → ending', 'Likely', 4.1),
  ],
  30: [candidate([[32, 40], [76, 80]], 'hook first → ending', 'Likely', 2.9), candidate([[64, 76]], 'last chorus', 'Unsure', 1.2)],
  15: [candidate([[36, 40], [78, 80]], 'hook first → ending', 'Unsure', 0.9)],
};
const ANOTHER: Record<number, CandidateView> = {
  60: candidate([[8, 24], [64, 73]], 'from the verse → last chorus', 'Likely', 3.6),
  30: candidate([[56, 64], [76, 80]], 'bridge → ending', 'Unsure', 1.4),
  15: candidate([[72, 78]], 'last chorus, hard out', 'Unsure', 0.6),
};

function demoMap(lengths: number[]): TrackMap {
  return {
    track: TRACK,
    duration: 192.4,
    tempo: 100,
    meter: 4,
    key: 'D minor',
    grid: true,
    bars: Array.from({ length: BAR_COUNT + 1 }, (_, i) => Math.round((FIRST_BAR + i * BAR_SECS) * 1000) / 1000),
    sections: [
      { start: 0, end: 8, label: 'A', hook: false },
      { start: 8, end: 24, label: 'B', hook: false },
      { start: 24, end: 40, label: 'C', hook: true },
      { start: 40, end: 56, label: 'B', hook: false },
      { start: 56, end: 64, label: 'D', hook: false },
      { start: 64, end: 76, label: 'C', hook: true },
      { start: 76, end: 80, label: 'E', hook: false },
    ],
    ending: 'real ending',
    stems: [['Kick', 'drums'], ['Bass DI', 'bass'], ['Rhodes', 'keys'], ['Pad', 'pads'], ['Lead Vox', 'vocal']],
    roles: [['Lead Vox', 'sings the melody: out of Instrumental and Underscore']],
    leftOut: ['Midnight Drive Mix.wav'],
    lengths: lengths.map((length) => {
      const offered = CANDIDATES[length];
      return offered
        ? { length, refused: null, notes: [], candidates: offered, learnt: false, more: 1 }
        : { length, refused: "the demo song has edits only at 60, 30 and 15 s", notes: [], candidates: [], learnt: false, more: 0 };
    }),
    mixTypes: [['full', true, null], ['instrumental', true, null], ['underscore', true, null]],
    stemsKey: 'demo',
  };
}

function made(length: number, segments: BarSegment[]): MadeCutdown {
  const joins = segments.slice(1).map((_, i) => ({ edit_at: segments.slice(0, i + 1).reduce((sum, [a, b]) => sum + (b - a) * BAR_SECS, 0), click: false, level_ok: true, tone_ok: true, vocal_chop: false }));
  return {
    length,
    refused: null,
    candidate_rank: 0,
    candidate: { segments, kind: 'demo', end_kind: 'real', score: 1 },
    joins,
    fixes: [],
    final_hit: { at: length - 4, fade_from: null, intact: true },
    samples: length * RATE,
    rate: RATE,
    judge: { joins: joins.map(() => ({ heard: false })) },
    facts: ['Ends on the song\'s own ending: the final hit rings out before the length.'],
  };
}

function segmentsOf(choice: CutdownChoice): BarSegment[] {
  if (choice.segments) return choice.segments;
  if (choice.edit) return choice.edit.segments;
  return CANDIDATES[choice.length]?.[choice.candidate ?? 0]?.segments ?? ANOTHER[choice.length]?.segments ?? [];
}

export function demoCutdownsOperations(): CutdownsOperations {
  let notes: CutdownNote[] = [];
  const mark = (heard: MadeCutdown, mixType: MixId, time: number, word: string | null, atUnix: number | null): CutdownNote[] => {
    const segments = heard.candidate?.segments ?? [];
    const note: CutdownNote = {
      atUnix: atUnix ?? Math.floor(Date.now() / 1000) + notes.length,
      track: TRACK,
      length: heard.length,
      mixType,
      segments,
      sourceSecs: segments.map(([a, b]) => [FIRST_BAR + a * BAR_SECS, FIRST_BAR + b * BAR_SECS]),
      joinsAt: heard.joins.map((j) => j.edit_at),
      endKind: 'real',
      finalHitAt: heard.final_hit?.at ?? null,
      time,
      word,
    };
    notes = [...notes.filter((n) => n.atUnix !== note.atUnix), note];
    return notes;
  };
  return {
    cutdownPreview: (_folder, lengths) => later(demoMap(lengths), 600),
    cutdownAudition: (_folder, choice, mixType) => later({ path: `/Demo/Auditions/${mixType}-${choice.length}.wav`, made: made(choice.length, segmentsOf(choice)) }, 300),
    cutdownAnother: (_folder, ask, mixType) => {
      const edit = ANOTHER[ask.length];
      const offered = edit && !ask.seen.some((seen) => seen.segments.join() === edit.segments.join());
      if (!edit || !offered) return later({ path: null, tried: { edit: null, made: null, none: 'There is no other edit of this length.', failed: [] } }, 400);
      return later({ path: `/Demo/Auditions/${mixType}-${ask.length}-another.wav`, tried: { edit: { ...edit, asked: true }, made: made(ask.length, edit.segments), none: null, failed: [] } }, 400);
    },
    cutdownMark: (request) => later(mark(request.heard, request.mixType, request.time, request.word, request.atUnix)),
    cutdownNotes: () => later([...notes]),
    cutdownNotesText: () => later({ text: JSON.stringify({ vornCutdownNotes: 1, notes }), count: notes.length }),
    cutdownRun: (folder, options, _spec, _offset, _key, onEvent: Channel<CutdownEvent>) =>
      new Promise((resolve) => {
        const total = options.choices.length;
        onEvent.deliver({ type: 'measuring' });
        options.choices.forEach((choice, done) => setTimeout(() => onEvent.deliver({ type: 'rendering', length: choice.length, done, total }), 200 * (done + 1)));
        setTimeout(() => {
          const title = options.title ?? TRACK;
          const mixNames = options.mixTypes.map((m) => (m === 'full' ? '' : m === 'instrumental' ? ' Instrumental' : ' Underscore'));
          const edits = options.choices.map((choice) => ({
            length: choice.length,
            files: mixNames.map((name) => `${title} ${choice.length}s${name}.wav`),
            bars: segmentsOf(choice).map(([a, b]) => `${a + 1}-${b}`).join(', '),
            times: segmentsOf(choice).map(([a, b]): [number, number] => [FIRST_BAR + a * BAR_SECS, FIRST_BAR + b * BAR_SECS]),
            kind: 'demo edit',
            joins: Math.max(0, segmentsOf(choice).length - 1),
            joinsOk: true,
            fixes: [],
            finalHitIntact: true,
          }));
          resolve({ result: { outDir: `${folder} Cutdowns`, files: edits.flatMap((e) => e.files), edits, refused: [], notes: ['The demo writes no files.'] }, verdict: null, passed: null, receipt: null });
        }, 200 * (total + 1));
      }),
    cutdownCancel: () => later(null),
    cutdownUndo: () => later({ removed: 0, folderKept: false }),
    cutdownStemsKey: () => later('demo'),
    cutdownMemoryLoad: () => later(null),
    cutdownMemorySave: () => later(null),
  };
}
