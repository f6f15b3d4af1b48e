// The demo's answers for the Samples and Library screens: a made-up library of one-shots and loops with measured
// descriptors, streamed in batches as a scan would, one set of copies, an organise that reports a folder it never
// writes, collections kept for the life of the demo, and the library index of the demo's sounds.

import type { Channel } from './bridge';
import type { OrganiseOutcome, SamplesOperations } from './samples_api';
import type { LibraryEntry } from '../common/favourites';
import type { Collection, OrganiseRequest, SampleClass, SampleItem, SampleScanEvent } from '../records/sample_records';
import type { MusicalKey } from '../records/types';
import { later } from './demo_timing';

export const DEMO_LIBRARY = '/Demo/Sample Library';
const BATCH = 6;
const BATCH_MS = 140;

const hex = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 255).toString(16).padStart(2, '0');

interface Made {
  name: string;
  pack: string;
  class: SampleClass;
  // Levels of the five regions, dB below the loudest: sub, low, mid, presence, air.
  regions: number[];
  decayMs: number;
  secs: number;
  bright: number;
  noise: number;
  width?: number;
  bpm?: number;
  key?: MusicalKey;
  part?: string;
}

const REGION_OF_BAND = [0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4];

const SOUNDS: readonly Made[] = [
  { name: 'Kick Thump.wav', pack: 'Night Drums', class: 'kick', regions: [0, -4, -24, -40, -50], decayMs: 180, secs: 0.5, bright: 0.15, noise: 0.1 },
  { name: 'Kick Punch.wav', pack: 'Night Drums', class: 'kick', regions: [-2, 0, -18, -34, -46], decayMs: 120, secs: 0.4, bright: 0.22, noise: 0.12 },
  { name: 'Kick Sub.wav', pack: 'Dust Kit', class: 'kick', regions: [0, -8, -30, -46, -56], decayMs: 260, secs: 0.7, bright: 0.08, noise: 0.05 },
  { name: 'Snare Crack.wav', pack: 'Night Drums', class: 'snare', regions: [-40, -10, 0, -3, -12], decayMs: 120, secs: 0.35, bright: 0.55, noise: 0.6 },
  { name: 'Snare Rim.wav', pack: 'Dust Kit', class: 'snare', regions: [-44, -16, 0, -2, -10], decayMs: 60, secs: 0.2, bright: 0.62, noise: 0.45 },
  { name: 'Clap Wide.wav', pack: 'Dust Kit', class: 'clap', regions: [-50, -20, -6, 0, -6], decayMs: 90, secs: 0.3, bright: 0.65, noise: 0.7, width: 0.6 },
  { name: 'Hat Closed.wav', pack: 'Night Drums', class: 'hat', regions: [-60, -50, -24, -2, 0], decayMs: 25, secs: 0.1, bright: 0.9, noise: 0.9 },
  { name: 'Hat Open.wav', pack: 'Dust Kit', class: 'hat', regions: [-60, -50, -20, -3, 0], decayMs: 300, secs: 0.8, bright: 0.85, noise: 0.85 },
  { name: 'Shaker.wav', pack: 'Dust Kit', class: 'perc', regions: [-60, -40, -12, 0, -2], decayMs: 70, secs: 0.2, bright: 0.78, noise: 0.8 },
  { name: 'Conga Low.wav', pack: 'Night Drums', class: 'perc', regions: [-30, 0, -6, -20, -36], decayMs: 150, secs: 0.4, bright: 0.3, noise: 0.2 },
  { name: '808 Glide F.wav', pack: 'Low End', class: 'bass808', regions: [0, -8, -30, -50, -60], decayMs: 900, secs: 1.6, bright: 0.05, noise: 0.02, key: { tonic: 'F', mode: 'minor' } },
  { name: '808 Short A.wav', pack: 'Low End', class: 'bass808', regions: [0, -4, -26, -48, -60], decayMs: 420, secs: 0.9, bright: 0.07, noise: 0.03, key: { tonic: 'A', mode: 'minor' } },
  { name: 'Vox Hey.wav', pack: 'Voices', class: 'vocalChop', regions: [-50, -15, 0, -6, -20], decayMs: 250, secs: 0.7, bright: 0.5, noise: 0.3, key: { tonic: 'C', mode: 'major' } },
  { name: 'Vox Ah.wav', pack: 'Voices', class: 'vocalChop', regions: [-50, -12, 0, -8, -24], decayMs: 320, secs: 0.9, bright: 0.45, noise: 0.25, key: { tonic: 'A', mode: 'minor' } },
  { name: 'Riser.wav', pack: 'FX', class: 'fx', regions: [-30, -12, -3, 0, -2], decayMs: 1800, secs: 3.2, bright: 0.7, noise: 0.75, width: 0.8 },
  { name: 'Zap.wav', pack: 'FX', class: 'fx', regions: [-40, -20, 0, -4, -10], decayMs: 50, secs: 0.2, bright: 0.6, noise: 0.4 },
  { name: 'Drum Loop 120.wav', pack: 'Loops', class: 'loop', regions: [0, -3, -6, -6, -8], decayMs: 150, secs: 8, bright: 0.5, noise: 0.5, bpm: 120, part: 'Drum', width: 0.4 },
  { name: 'Bass Loop 120 Am.wav', pack: 'Loops', class: 'loop', regions: [0, -2, -20, -40, -50], decayMs: 500, secs: 8, bright: 0.15, noise: 0.1, bpm: 120, part: 'Bass', key: { tonic: 'A', mode: 'minor' } },
  { name: 'Keys Loop 120 C.wav', pack: 'Loops', class: 'loop', regions: [-30, -6, 0, -10, -24], decayMs: 600, secs: 8, bright: 0.4, noise: 0.15, bpm: 120, part: 'Keys', key: { tonic: 'C', mode: 'major' }, width: 0.5 },
  { name: 'Drum Loop 90.wav', pack: 'Loops', class: 'loop', regions: [0, -4, -8, -6, -10], decayMs: 140, secs: 10.7, bright: 0.48, noise: 0.5, bpm: 90, part: 'Drum' },
  { name: 'take 014.wav', pack: 'Dust Kit', class: 'other', regions: [-20, -6, 0, -12, -30], decayMs: 200, secs: 0.6, bright: 0.4, noise: 0.3 },
];

function demoItem(made: Made, index: number): SampleItem {
  const relPath = `${made.pack}/${made.name}`;
  const bands = REGION_OF_BAND.map((r) => hex((made.regions[r] ?? -60) / 60 + 1)).join('');
  const tail = made.decayMs * 1.4;
  const sustain = made.decayMs >= 400 ? -10 : -40;
  const shape = bands + hex(Math.log10(3) / 4) + hex(Math.log10(made.decayMs) / 4) + hex(Math.log10(tail) / 4) + hex((sustain + 60) / 60) + hex(made.width ?? 0);
  const look = [1 + made.regions[0]! / 60, 1 + made.regions[2]! / 60, 1 + made.regions[4]! / 60, made.bright, made.noise, made.decayMs < 160 ? 0.8 : 0.4, 0.5, made.key ? 0.7 : 0.2, Math.min(1, made.secs / 10)]
    .map(hex)
    .join('');
  const wave = Array.from({ length: 48 }, (_, i) => hex(made.class === 'loop' ? 0.3 + 0.5 * Math.abs(Math.sin(i * 0.8)) : Math.exp(-i / Math.max(1, made.decayMs / 40)))).join('');
  const base = made.name.replace(/\.wav$/, '');
  return {
    id: `demo-${index}`,
    relPath,
    absPath: `${DEMO_LIBRARY}/${relPath}`,
    fileName: made.name,
    pack: made.pack,
    sizeBytes: Math.round(made.secs * 88200),
    modifiedUnix: null,
    class: made.class,
    confidence: made.class === 'other' ? 'low' : index % 5 === 4 ? 'medium' : 'high',
    reason: made.class === 'other' ? 'Heard, not named' : `Named “${made.class === 'bass808' ? '808' : made.class}”`,
    loopPart: made.part ?? null,
    durationSecs: made.secs,
    sampleRate: 44100,
    channels: made.width ? 2 : 1,
    bpm: made.bpm ?? null,
    bpmConfidence: made.bpm ? 'high' : null,
    key: made.key ?? null,
    keyConfidence: made.key ? 'medium' : null,
    fileHash: null,
    audioHash: `demo-audio-${index}`,
    problem: null,
    suggestedName: base,
    look,
    peak: 0.8,
    levelDb: -14 + (index % 4),
    wave,
    shape,
  };
}

export function demoSampleItems(): SampleItem[] {
  const items = SOUNDS.map(demoItem);
  const first = items[0] as SampleItem;
  // One copy of the first kick in another pack, the same audio.
  items.push({ ...first, id: 'demo-copy', relPath: 'Old Packs/Kick Thump copy.wav', absPath: `${DEMO_LIBRARY}/Old Packs/Kick Thump copy.wav`, fileName: 'Kick Thump copy.wav', pack: 'Old Packs' });
  return items;
}

function libraryEntry(item: SampleItem): LibraryEntry {
  const group = item.class === 'loop' ? (item.loopPart === 'Bass' ? 'bass' : item.loopPart === 'Keys' ? 'keys' : 'drums') : item.class === 'vocalChop' ? 'vocals' : item.class === 'fx' ? 'fx' : item.class === 'bass808' ? 'bass' : 'drums';
  return {
    id: item.id,
    root: DEMO_LIBRARY,
    trackName: null,
    relPath: item.relPath,
    absPath: item.absPath,
    fileName: item.fileName,
    group,
    instrument: item.class === 'loop' ? `${item.loopPart ?? ''} Loop`.trim() : null,
    confidence: item.confidence,
    tempoBpm: item.bpm,
    key: item.key ? `${item.key.tonic} ${item.key.mode}` : null,
    durationSecs: item.durationSecs,
    sampleRate: item.sampleRate,
    channels: item.channels,
    sizeBytes: item.sizeBytes,
    modifiedUnix: null,
    audioHash: item.audioHash,
    exists: true,
    ...(item.look ? { look: item.look } : {}),
  };
}

// `cancel` says whether Stop was pressed since `restart` was last called.
export function demoSamplesOperations(cancel: () => boolean, restart: () => void): SamplesOperations {
  let collections: Collection[] = [];
  const items = demoSampleItems();
  const plan = (request: OrganiseRequest) => {
    const moves = items
      .filter((item) => !(request.setAsideDuplicates && item.id === 'demo-copy' && request.mode.type === 'copy'))
      .map((item) => ({ id: item.id, from: item.relPath, to: `${request.byType ? `${item.class === 'loop' ? 'Loops' : 'Sounds'}/` : ''}${item.fileName}`, size: item.sizeBytes, duplicate: item.id === 'demo-copy' }));
    const copy = request.mode.type === 'copy';
    return {
      inPlace: !copy,
      outDir: copy ? `${request.mode.type === 'copy' ? request.mode.destination : ''}/Sample Library (organised)` : null,
      folderName: copy ? 'Sample Library (organised)' : null,
      moves,
      unchanged: 0,
      leftOut: copy && request.setAsideDuplicates ? 1 : 0,
      totalBytes: moves.reduce((sum, m) => sum + m.size, 0),
      spaceShort: false,
      folders: [['Sounds', moves.length - 4] as [string, number], ['Loops', 4] as [string, number]],
      notes: [],
    };
  };
  return {
    scanSamples: (root: string, onEvent: Channel<SampleScanEvent>) =>
      new Promise((resolve) => {
        restart();
        let at = 0;
        onEvent.deliver({ type: 'found', count: items.length });
        const step = () => {
          if (cancel() || at >= items.length) {
            resolve({ root, files: items.length, samples: at, otherFiles: 0, skipped: 0, reused: 0, cancelled: at < items.length });
            return;
          }
          onEvent.deliver({ type: 'items', items: items.slice(at, at + BATCH) });
          at = Math.min(items.length, at + BATCH);
          onEvent.deliver({ type: 'progress', done: at, total: items.length });
          setTimeout(step, BATCH_MS);
        };
        setTimeout(step, BATCH_MS);
      }),
    sampleDuplicates: () => later([{ id: 'demo-set', exact: true, keep: 'demo-0', members: ['demo-0', 'demo-copy'], spareBytes: items[0]?.sizeBytes ?? 0 }]),
    planOrganise: (_root, request) => later(plan(request), 200),
    runOrganise: (_root, request, onEvent) => {
      const planned = plan(request);
      onEvent.deliver({ type: 'started', total: planned.moves.length });
      onEvent.deliver({ type: 'file', done: planned.moves.length, total: planned.moves.length });
      const outcome: OrganiseOutcome =
        request.mode.type === 'copy'
          ? { type: 'copy', result: { outDir: planned.outDir ?? DEMO_LIBRARY, files: planned.moves.length, bytes: planned.totalBytes } }
          : { type: 'inPlace', result: { moved: 0, logPath: '', moves: [] } };
      return later(outcome, 400);
    },
    undoOrganise: () => later({ restored: 0, skipped: [], moves: [] }),
    undoOrganiseCopy: () => later({ removed: items.length, folderKept: false }),
    collectionsList: () => later([...collections]),
    collectionSave: (id, name, sounds) => {
      const now = Math.floor(Date.now() / 1000);
      const made = { id: id ?? `demo${collections.length + 1}`, name, sounds, createdUnix: now, updatedUnix: now };
      collections = [made, ...collections.filter((c) => c.id !== made.id)];
      return later([...collections]);
    },
    collectionRemove: (id) => {
      collections = collections.filter((c) => c.id !== id);
      return later([...collections]);
    },
    libraryIndex: () => later(items.map(libraryEntry), 150),
  };
}
