// The demo bridge: the same operations as the real one, answered with a made-up folder of stems, for the tour
// and for a page opened outside the program. It reads and writes nothing.

import type { Bridge } from './api';
import type { Channel } from './bridge';
import { demoDeliverOperations } from './demo_deliver';
import { demoDeliveryOperations } from './demo_delivery';
import { demoFixOperations } from './demo_fix';
import { demoMetadataOperations } from './demo_metadata';
import { demoBatchOperations } from './demo_batch';
import { demoGivenOperations } from './demo_given';
import { demoToolOperations } from './demo_tools';
import { demoCutdownsOperations } from './demo_cutdowns';
import { demoSamplesOperations } from './demo_samples';
import { demoSettingsOperations } from './demo_settings';
import type { Asset, GroupId, Label, ScanEvent, ScanSummary, SessionReview } from '../records/types';
import { withFavourite, type Favourite } from '../common/favourites';
import { later } from './demo_timing';

const DEMO_ROOT = '/Demo/Midnight Drive Stems';
const FILE_MS = 70;

interface DemoFile {
  name: string;
  group: GroupId;
  instrument: string;
  seconds: number;
  peak: number;
  issue?: { code: string; message: string };
}

const SONG_SECONDS = 192.4;

// A stem of the made-up song: as long as the song unless said otherwise.
function demoFile(name: string, group: GroupId, instrument: string, peak: number, seconds = SONG_SECONDS): DemoFile {
  return { name, group, instrument, seconds, peak };
}

const FILES: readonly DemoFile[] = [
  demoFile('Kick.wav', 'drums', 'Kick', 0.89),
  demoFile('Snare.wav', 'drums', 'Snare', 0.81),
  demoFile('Hats.wav', 'drums', 'Hi-hat', 0.52),
  demoFile('Bass DI.wav', 'bass', 'Bass', 0.74),
  demoFile('Gtr L.wav', 'guitars', 'Electric Guitar', 0.61),
  demoFile('Gtr R.wav', 'guitars', 'Electric Guitar', 0.63),
  demoFile('Rhodes.wav', 'keys', 'Electric Piano', 0.58),
  demoFile('Pad.wav', 'synths', 'Pad', 0.44),
  demoFile('Strings.wav', 'stringsBrass', 'Strings', 0.47),
  { ...demoFile('Lead Vox.wav', 'vocals', 'Lead Vocal', 1), issue: { code: 'clipping', message: 'Clipped in 3 places' } },
  demoFile('Lead Vox v2.wav', 'vocals', 'Lead Vocal', 0.92),
  demoFile('BVs.wav', 'vocals', 'Backing Vocal', 0.55),
  demoFile('Riser.wav', 'fx', 'Riser', 0.7, 12.8),
  demoFile('Midnight Drive Mix.wav', 'reference', 'Mix', 0.98),
];

// A stable made-up outline: a few swells with some grain, different for each file.
function outline(seed: number, points = 240): { mins: number[]; maxs: number[] } {
  const mins: number[] = [];
  const maxs: number[] = [];
  let state = seed * 7919 + 17;
  for (let i = 0; i < points; i += 1) {
    state = (state * 48271) % 2147483647;
    const grain = (state % 1000) / 1000;
    const swell = 0.35 + 0.3 * Math.sin((i / points) * Math.PI * (2 + (seed % 4))) ** 2;
    const level = Math.min(1, swell + grain * 0.25);
    maxs.push(Number(level.toFixed(3)));
    mins.push(-Number((level * 0.92).toFixed(3)));
  }
  return { mins, maxs };
}

function demoId(index: number): string {
  return `demo${index.toString(16).padStart(12, '0')}`;
}

function demoAsset(file: DemoFile, index: number): Asset {
  const label: Label = { group: file.group, instrument: file.instrument, confidence: 'high', source: 'filename', matched: file.instrument.toLowerCase() };
  return {
    id: demoId(index),
    relPath: file.name,
    absPath: `${DEMO_ROOT}/${file.name}`,
    fileName: file.name,
    extension: 'wav',
    sizeBytes: Math.round(file.seconds * 48000 * 2 * 3),
    modifiedUnix: 1_700_000_000 + index * 3600,
    kind: 'audio',
    container: 'wav',
    audio: { codec: '24-bit PCM', sampleRate: 48000, channels: 2, bitsPerSample: 24, sampleFormat: 'int', durationSecs: file.seconds },
    stats: { peak: file.peak, silent: false, leadSilenceFrames: 0 },
    waveform: outline(index + 1),
    label,
    tempoBpm: null,
    key: null,
    issues: file.issue ? [{ ...file.issue, severity: 'warning', measured: true }] : [],
    loudness: { integratedLufs: -18 + (index % 5), truePeakDbtp: 20 * Math.log10(file.peak) },
    features: null,
    audioHash: `demohash${index}`,
    fileHash: null,
    video: null,
  };
}

const REVIEW: SessionReview = {
  groups: [
    {
      id: 'demo-versions-vox',
      kind: 'versions',
      confidence: 'medium',
      members: [demoId(9), demoId(10)],
      keeper: demoId(10),
      reason: 'Two versions of the lead vocal; v2 is the newer one',
    },
  ],
  findings: [{ assetId: demoId(9), code: 'clipping', area: 'check', severity: 'warning', measured: true, message: 'Clipped in 3 places' }],
  pairs: [{ left: demoId(4), right: demoId(5), name: 'Gtr', confidence: 'high', reason: 'Named left and right, same length' }],
  session: { tempo: null, key: null, sampleRate: 48000, warnings: [] },
};

function noDevice(): Promise<never> {
  return Promise.reject(new Error('The demo plays through this window.'));
}

// The demo has no output device: the page plays in the window instead, as when a device doesn't open.
export function demoPlayerOperations(): Pick<
  Bridge,
  | 'playerSelect'
  | 'playerPlay'
  | 'playerStop'
  | 'playerVolume'
  | 'playerStatus'
  | 'playerLayers'
  | 'playerLayerOn'
  | 'playerLayersSeek'
  | 'playerPreload'
  | 'audioWaveform'
  | 'exportText'
> {
  return {
    playerSelect: noDevice,
    playerPlay: noDevice,
    playerStop: () => later(null),
    playerVolume: noDevice,
    playerStatus: () => later({ playing: false, positionSecs: null, durationSecs: null }),
    playerLayers: noDevice,
    playerLayerOn: noDevice,
    playerLayersSeek: noDevice,
    playerPreload: () => later(null),
    // The demo's files are made up: an outline from the path's letters stands in for the file's.
    audioWaveform: (path, points) => later({ waveform: outline([...path].reduce((sum, c) => sum + c.charCodeAt(0), 0), points), durationSecs: null }),
    exportText: () => later(null),
  };
}

export function demoBridge(): Bridge {
  let stop = false;
  // Kept for the life of the demo only.
  let favourites: Favourite[] = [];
  const scanFolder = (root: string, _terms: unknown, onEvent: Channel<ScanEvent>): Promise<ScanSummary> =>
    new Promise((resolve) => {
      stop = false;
      const send = (event: ScanEvent) => onEvent.deliver(event);
      send({ type: 'stage', stage: 'finding' });
      send({ type: 'found', count: FILES.length });
      send({ type: 'stage', stage: 'reading' });
      let index = 0;
      const step = () => {
        if (stop || index >= FILES.length) {
          send({ type: 'stage', stage: 'done' });
          resolve({
            root,
            files: index,
            audio: index,
            video: 0,
            midi: 0,
            archives: 0,
            unknown: 0,
            skipped: 0,
            reused: 0,
            cancelled: stop,
          });
          return;
        }
        const file = FILES[index] as DemoFile;
        send({ type: 'asset', asset: demoAsset(file, index) });
        index += 1;
        send({ type: 'progress', done: index, total: FILES.length });
        setTimeout(step, FILE_MS);
      };
      setTimeout(step, FILE_MS);
    });

  return {
    isDemo: true,
    canDragOut: false,
    prepareSource: (path) => later({ root: path, fromZip: null, skipped: [] }),
    prepareFiles: () => later({ root: DEMO_ROOT, fromZip: null, skipped: [] }),
    sampleProject: () => later(DEMO_ROOT),
    scanFolder,
    cancelScan: () => {
      stop = true;
      return later(null);
    },
    reviewSession: () => later(REVIEW, 150),
    sessionMix: () => later(null),
    loadProject: () => later(null),
    saveProject: () => later(null),
    touchProject: () => later(null),
    listProjects: () => later([]),
    forgetProject: () => later(null),
    openedFile: () => later(null),
    checkForUpdate: () => later({ current: '0.1.0', latest: null, notes: null, url: null, canInstall: false }),
    installUpdate: () => later(null),
    updateCancel: () => later(null),
    crashStatus: () => later({ pending: null, count: 0, sendAutomatically: false }),
    crashSend: () => later(0),
    crashDismiss: () => later(null),
    crashReportsSet: () => later(null),
    reportProblem: () => later(null),
    openUrl: () => later(null),
    favouritesList: () => later([...favourites]),
    favouriteSet: (entry, on) => {
      favourites = withFavourite(favourites, entry, on, Math.floor(Date.now() / 1000));
      return later([...favourites]);
    },
    ...demoPlayerOperations(),
    // Its files aren't on this computer, so nothing can be dragged out of the demo.
    dragOut: () => Promise.reject(new Error('The demo has no real files to drag into a DAW.')),
    pickFolder: () => later(DEMO_ROOT),
    pickArchive: () => later(null),
    pickAudioFiles: () => later([]),
    ...demoDeliverOperations(),
    ...demoToolOperations(),
    ...demoDeliveryOperations(),
    ...demoFixOperations(),
    ...demoMetadataOperations(),
    ...demoGivenOperations(),
    ...demoBatchOperations(),
    ...demoCutdownsOperations(),
    ...demoSamplesOperations(
      () => stop,
      () => {
        stop = false;
      },
    ),
    ...demoSettingsOperations(),
  };
}
