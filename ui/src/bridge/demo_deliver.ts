// The Deliver operations of the demo bridge: a plan worked out from the request alone and a bounce that only
// pretends, so the tour can show every step. Nothing is read or written.

import type { DeliverOperations } from './deliver_api';
import { dawTarget, type BuildPlan, type BuildRequest, type DawId, type SessionKind } from '../features/session/deliver';
import { later } from './demo_timing';

const STEP_MS = 60;
const DEMO_DESTINATION = '/Demo';
const DEMO_SECONDS = 192.4;
const BYTES_PER_TRACK = 55_000_000;

// The session file each DAW gets, as the program plans it.
const SESSION_KINDS: Record<DawId, SessionKind> = {
  reaper: 'rpp',
  bitwig: 'dawProject',
  studioOne: 'dawProject',
  cubase: 'dawProject',
  logic: 'fcpxml',
  proTools: 'aaf',
  ableton: 'als',
  flStudio: 'stemsFolder',
  other: 'stemsFolder',
};

function demoPlan(request: BuildRequest): BuildPlan {
  const target = dawTarget(request.profile.daw);
  const items = request.tracks.map((track, index) => {
    const number = request.profile.numberFiles ? `${String(index + 1).padStart(2, '0')} ` : '';
    return {
      assetId: track.assetId,
      name: track.name,
      group: track.group,
      file: `Audio/${number}${track.name}.wav`,
      sourceRel: `${track.name}.wav`,
      lengthSecs: DEMO_SECONDS,
      action: { type: 'copy' as const },
      channels: 2,
      sourceRate: 48000,
      frames: DEMO_SECONDS * 48000,
      positionSecs: 0,
      bytes: BYTES_PER_TRACK,
      hash: null,
      joined: false,
      verified: false,
    };
  });
  return {
    folderName: request.projectName,
    outDir: `${request.destination}/${request.projectName}`,
    daw: request.profile.daw,
    session: SESSION_KINDS[request.profile.daw],
    sampleRate: request.profile.sampleRate ?? 48000,
    format: request.profile.format,
    items,
    midi: [],
    copies: items.length,
    conversions: 0,
    totalBytes: items.length * BYTES_PER_TRACK,
    video: null,
    sessionFile: target.stemsFolder ? null : `${request.projectName}.session`,
    aafFile: target.aafFor || request.profile.daw === 'proTools' ? `${request.projectName}.aaf` : null,
    notes: [],
    spaceShort: false,
    template: null,
    tempo: request.tempo,
    tempoConfirmed: request.tempo !== null,
    key: request.key,
    keyConfirmed: request.key !== null,
    genre: request.genre,
    mood: request.mood,
    mixSource: null,
    style: { names: {}, colours: {} },
  };
}

export function demoDeliverOperations(): DeliverOperations {
  return {
    defaultDestination: () => later(DEMO_DESTINATION),
    planBuild: (_root, request) => later(demoPlan(request), 80),
    runBuild: (_root, request, onEvent) =>
      new Promise((resolve) => {
        const plan = demoPlan(request);
        const total = plan.items.length;
        onEvent.deliver({ type: 'started', total });
        let done = 0;
        const step = () => {
          if (done < total) {
            done += 1;
            onEvent.deliver({ type: 'file', done, total, name: plan.items[done - 1]?.file ?? '' });
            setTimeout(step, STEP_MS);
            return;
          }
          onEvent.deliver({ type: 'finishing' });
          const outDir = `${request.destination}/${plan.folderName}`;
          resolve({
            outDir,
            files: total,
            bytes: plan.totalBytes,
            verified: total,
            sessionPath: plan.sessionFile ? `${outDir}/${plan.sessionFile}` : null,
            reportPath: `${outDir}/Session report.html`,
            reportPdfPath: `${outDir}/Session report.pdf`,
          });
        };
        setTimeout(step, STEP_MS);
      }),
    cancelBuild: () => later(null),
    undoBuild: () => later({ removed: 0, folderKept: false, left: [] }),
    openFile: () => later(null),
    reveal: () => later(null),
    zipSession: (outDir, onProgress) => {
      onProgress(1, 1);
      return later(`${outDir}.zip`, 200);
    },
    shareByMail: () => later(null),
    copyFileToClipboard: () => later(null),
    ptTestConnection: () => later({ connected: false, tier: null, openSession: null, message: 'The demo has no Pro Tools to talk to.', version: null }),
    ptBuildSession: () => Promise.reject('The demo has no Pro Tools to talk to.'),
    dawReport: () => later(false),
    pickDestination: () => later(DEMO_DESTINATION),
    pickTemplate: () => later(null),
  };
}
