// The stems, convert and tidy operations of the demo bridge: plans worked out from the request alone and runs
// that only pretend, so the tour can show each panel. Nothing is read or written.

import type { ToolOperations } from './tools_api';
import type { ConvertPlan } from '../features/tools/convert';
import type { StemsPlan, StemsRequest } from '../features/session/stems';

const DEMO_SECONDS = 192.4;
const BYTES_PER_FILE = 55_000_000;

function later<T>(value: T, ms = 0): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value), ms));
}

function demoStemsPlan(request: StemsRequest): StemsPlan {
  const folderName = `${request.projectName} Stems`;
  const stems = request.tracks.map((track) => ({
    assetId: track.assetId,
    name: track.name,
    sourceRel: `${track.name}.wav`,
    file: `${request.projectName} ${track.name}.wav`,
    leadSecs: 0,
    changes: null,
  }));
  const mixes = request.mode === 'grouped' ? request.alternates.map((mix) => ({ name: mix.name, file: `Mixes/${mix.name}.wav`, tracks: request.tracks.map((track) => track.name) })) : [];
  const grouped = request.mode === 'grouped' && request.writeStems ? request.layout.map((stem) => ({ name: stem.name, file: `Stems/${stem.name}.wav`, tracks: [] })) : [];
  const files = request.mode === 'grouped' ? grouped.length + mixes.length : stems.length;
  return {
    folderName,
    outDir: `${request.destination}/${folderName}`,
    mode: request.mode,
    stems,
    grouped,
    alternates: mixes,
    lengthSecs: DEMO_SECONDS,
    sampleRate: request.sampleRate ?? 48000,
    format: request.format,
    tempo: request.tempo,
    tempoSource: request.tempo === null ? null : 'you confirmed it',
    key: request.key,
    keySource: request.key === null ? null : 'you confirmed it',
    genre: request.genre,
    mood: request.mood,
    totalBytes: files * BYTES_PER_FILE,
    spaceShort: false,
    zip: request.zip,
    notes: [],
    nullAgainst: request.tracks.find((track) => track.assetId === request.nullAgainst)?.name ?? null,
    picture: request.picture,
    specFile: null,
    preset: request.preset,
    tags: request.tags,
  };
}

export function demoToolOperations(): ToolOperations {
  return {
    stemPresets: () => later([]),
    planStems: (_root, request) => later(demoStemsPlan(request)),
    runStems: async (_root, request, onEvent) => {
      const plan = demoStemsPlan(request);
      for (let done = 1; done <= plan.stems.length; done += 1) onEvent.deliver({ type: 'file', done, total: plan.stems.length, name: plan.stems[done - 1]?.name ?? '' });
      const outDir = `${request.destination}/${plan.folderName}`;
      return later({ outDir, files: plan.stems.length, bytes: plan.totalBytes, sheetPath: `${outDir}/Info.pdf`, zipPath: null, specPath: null, sums: [], nullTests: [], notes: [] }, 300);
    },
    planConvert: (_root, request) =>
      later<ConvertPlan>({
        folderName: 'Midnight Drive Stems (converted)',
        outDir: `${request.destination}/Midnight Drive Stems (converted)`,
        items: [],
        converts: 0,
        copies: 0,
        totalBytes: 0,
        spaceShort: false,
        skipped: [],
      }),
    runConvert: (_root, request) => later({ outDir: `${request.destination}/Midnight Drive Stems (converted)`, files: 0, converted: 0, assets: [] }, 300),
    planTidy: (_root, request) => later({ moves: [], unchanged: request.tracks.length, untouched: 0, notes: [] }),
    runTidy: () => later({ moved: 0, logPath: '', moves: [] }),
    undoTidy: () => later({ restored: 0, skipped: [], moves: [] }),
    canUndoTidy: () => later(false),
    reviewArchive: () => later({ projects: [], suggestedBytes: 0, notes: [] }),
  };
}
