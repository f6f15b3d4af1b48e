import { describe, expect, test } from 'vitest';
import type { Bridge } from '../src/bridge/api';
import type { Channel } from '../src/bridge/bridge';
import { demoBridge } from '../src/bridge/demo';
import type { Asset, ScanEvent, SessionReview } from '../src/records/types';
import { SessionBatch } from '../src/features/tools/session_batch_runner';
import { defaultBuildProfile, type BuildRequest } from '../src/features/session/deliver';
import { NO_AUDIO, footText, jobDetail, jobName, newJob, runButtonText, runJob, waitingCount, withPaths, type SessionBatchJob, type JobStage } from '../src/features/tools/session_batch';
import { asset, copyGroup, review } from './fixtures';

function job(stage: JobStage, changes: Partial<SessionBatchJob> = {}): SessionBatchJob {
  return { ...newJob('/music/Song', `id-${stage}`), stage, ...changes };
}

describe('the name of a job', () => {
  test.each([
    ['/music/Song A', 'Song A'],
    ['/music/Song.zip', 'Song'],
    ['/music/Song.ZIP', 'Song'],
    ['/music/Set.DAWproject', 'Set'],
    ['C:\\Music\\Mix.zip', 'Mix'],
    ['/music/Song.zip.bak', 'Song.zip.bak'],
  ])('%s is %s', (path, name) => {
    expect(jobName(path)).toBe(name);
  });
});

test('adding a path already listed keeps one job', () => {
  let n = 0;
  const jobs = withPaths(withPaths([], ['/a', '/b', '/a'], () => `j${++n}`), ['/b', '/c'], () => `j${++n}`);
  expect(jobs.map((entry) => entry.path)).toEqual(['/a', '/b', '/c']);
});

describe('row and foot texts', () => {
  test.each([
    [job('failed', { error: 'Not a folder' }), 'Not a folder'],
    [job('failed'), 'Something went wrong.'],
    [job('waiting'), '/music/Song'],
    [job('scanning'), 'Finding files…'],
    [job('scanning', { done: 3, total: 9 }), '3 of 9 files'],
    [job('building', { done: 2, total: 5 }), '2 of 5 files written'],
    [job('cleaning', { tracks: 1 }), '1 track'],
    [
      job('done', { tracks: 6, leftOut: 2, toCheck: 1, unknown: 3, result: { outDir: '/o', files: 6, bytes: 1, verified: 6, sessionPath: null, reportPath: '/o/r.html', reportPdfPath: '/o/r.pdf' } }),
      '6 tracks · 2 left out · 1 choice kept for you to check · 3 unnamed · 6 copies verified',
    ],
    [job('done', { tracks: 4, toCheck: 2 }), '4 tracks · 2 choices kept for you to check'],
  ])('%#: %s', (given, text) => {
    expect(jobDetail(given)).toBe(text);
  });

  test.each([
    [[job('waiting'), job('waiting')], 'Run 2 folders', '0 of 2 sessions built', 2],
    [[job('waiting')], 'Run 1 folder', '0 of 1 sessions built', 1],
    [[job('done'), job('failed'), job('waiting')], 'Run the 2 left', '1 of 3 sessions built · 1 failed', 1],
    [[job('done', { unknown: 1 }), job('stopped'), job('done')], 'Run the 1 left', '2 of 3 sessions built · 1 worth a look', 0],
    [[job('done'), job('done')], 'All built', '2 of 2 sessions built', 0],
  ])('%#', (jobs, button, foot, waiting) => {
    expect(runButtonText(jobs)).toBe(button);
    expect(footText(jobs)).toBe(foot);
    expect(waitingCount(jobs)).toBe(waiting);
  });
});

// A bridge whose scan answers the given files at once; the rest comes from the demo.
function scriptedBridge(folders: Record<string, { files: Asset[]; review?: SessionReview; cancelled?: boolean }>, requests: BuildRequest[] = []): Bridge {
  const demo = demoBridge();
  return {
    ...demo,
    prepareSource: (path) => Promise.resolve({ root: path, fromZip: path.endsWith('.zip') ? path : null, skipped: [] }),
    scanFolder: (root: string, _terms: unknown, channel: Channel<ScanEvent>) => {
      const folder = folders[root];
      if (!folder) return Promise.reject(`No folder at ${root}`);
      folder.files.forEach((file, index) => {
        channel.deliver({ type: 'asset', asset: file });
        channel.deliver({ type: 'progress', done: index + 1, total: folder.files.length });
      });
      channel.deliver({ type: 'stage', stage: 'done' });
      const n = folder.files.length;
      return Promise.resolve({ root, files: n, audio: n, video: 0, midi: 0, archives: 0, unknown: 0, skipped: 0, reused: 0, cancelled: folder.cancelled === true });
    },
    reviewSession: (root) => Promise.resolve(folders[root]?.review ?? review()),
    defaultDestination: () => Promise.resolve('/Sessions'),
    planBuild: (root, request) => {
      requests.push(request);
      return demo.planBuild(root, request);
    },
  };
}

function context(bridge: Bridge, seen: SessionBatchJob[] = []) {
  return { bridge, terms: [], destination: null, profile: defaultBuildProfile(), stopped: () => false, update: (next: SessionBatchJob) => seen.push(next), quietMs: 5 };
}

describe('one job', () => {
  test('a folder goes through every stage to a built session, copies of high confidence kept to one', async () => {
    const kick = asset({ fileName: 'Kick.wav', group: 'drums' });
    const take1 = asset({ fileName: 'Vox.wav', group: 'vocals' });
    const take2 = asset({ fileName: 'Vox copy.wav', group: 'vocals' });
    const odd = asset({ fileName: 'Thing.wav', group: 'unknown' });
    const requests: BuildRequest[] = [];
    const bridge = scriptedBridge({ '/music/Song.zip': { files: [kick, take1, take2, odd], review: review({ groups: [copyGroup('g1', [take1.id, take2.id], take1.id, 'high')] }) } }, requests);
    const seen: SessionBatchJob[] = [];
    const end = await runJob(newJob('/music/Song.zip', 'j'), context(bridge, seen));
    expect([...new Set(seen.map((entry) => entry.stage))]).toEqual(['scanning', 'cleaning', 'planning', 'building', 'done']);
    expect(end).toMatchObject({ stage: 'done', tracks: 3, leftOut: 1, toCheck: 0, unknown: 1, error: null });
    expect(requests[0]).toMatchObject({ projectName: 'Song', destination: '/Sessions', setAside: [take2.id] });
    expect(requests[0]?.tracks.map((track) => track.assetId).sort()).toEqual([kick.id, take1.id, odd.id].sort());
  });

  test('a group Vorn is not sure of keeps every file and is counted for the user', async () => {
    const a = asset({ fileName: 'Gtr.wav' });
    const b = asset({ fileName: 'Gtr old.wav' });
    const bridge = scriptedBridge({ '/s': { files: [a, b], review: review({ groups: [copyGroup('g', [a.id, b.id], a.id, 'medium')] }) } });
    expect(await runJob(newJob('/s', 'j'), context(bridge))).toMatchObject({ stage: 'done', tracks: 2, leftOut: 0, toCheck: 1 });
  });

  test.each([
    ['a cancelled scan ends as stopped', { files: [asset()], cancelled: true }, { stage: 'stopped' }],
    ['a folder of silence fails with the words for it', { files: [asset({ stats: { peak: 0, silent: true, leadSilenceFrames: 0 } })] }, { stage: 'failed', error: NO_AUDIO }],
    ['an empty folder fails too', { files: [] }, { stage: 'failed', error: NO_AUDIO }],
  ])('%s', async (_name, folder, outcome) => {
    expect(await runJob(newJob('/s', 'j'), context(scriptedBridge({ '/s': folder })))).toMatchObject(outcome);
  });

  test("the program's refusal is the row's error", async () => {
    expect(await runJob(newJob('/missing', 'j'), context(scriptedBridge({})))).toMatchObject({ stage: 'failed', error: 'No folder at /missing' });
  });
});

describe('the run', () => {
  function batchOver(bridge: Bridge) {
    return new SessionBatch({ bridge: () => bridge, terms: () => [], destination: () => '/Sessions', showError: () => undefined });
  }

  test('a failed folder does not stop the next, and a second run retries failures but never rebuilds', async () => {
    const folders: Record<string, { files: Asset[] }> = { '/a': { files: [asset()] }, '/empty': { files: [] }, '/c': { files: [asset()] } };
    const builds: string[] = [];
    const bridge = scriptedBridge(folders);
    const counted: Bridge = { ...bridge, runBuild: (root, request, channel) => (builds.push(root), bridge.runBuild(root, request, channel)) };
    const batch = batchOver(counted);
    await batch.add(['/a', '/empty', '/c'], () => false);
    await batch.run(defaultBuildProfile());
    expect(batch.view.jobs.map((entry) => entry.stage)).toEqual(['done', 'failed', 'done']);
    folders['/empty'] = { files: [asset()] };
    await batch.run(defaultBuildProfile());
    expect(batch.view.jobs.map((entry) => entry.stage)).toEqual(['done', 'done', 'done']);
    expect(builds).toEqual(['/a', '/c', '/empty']);
  });

  // A stop pressed while the batch's job is at one step or another: the job ends stopped, the run with it, and only
  // the step the job is in is cancelled, so that the user's own scan or bounce goes on.
  // The build told to stop answers so; the others end as they would have, the job stopping at its next step.
  test.each<[string, 'scanFolder' | 'reviewSession' | 'runBuild', string[]]>([
    ['scanning', 'scanFolder', ['scan']],
    ['cleaning', 'reviewSession', []],
    ['building', 'runBuild', ['build build']],
  ])('a stop while %s marks the job under way as stopped and ends the run', async (_stage, during, cancelled) => {
    const bridge = scriptedBridge({ '/a': { files: [asset()] }, '/b': { files: [asset()] } });
    let batch: SessionBatch;
    const stops: string[] = [];
    const stopping: Bridge = {
      ...bridge,
      cancelScan: () => (stops.push('scan'), Promise.resolve(null)),
      // Only the batch's builds: a zip or a Pro Tools build started elsewhere goes on.
      cancelBuild: (job) => (stops.push(`build ${job}`), Promise.resolve(null)),
    };
    const step = bridge[during] as (...args: unknown[]) => Promise<unknown>;
    (stopping as unknown as Record<string, unknown>)[during] = async (...args: unknown[]) => {
      await batch.stop();
      if (during === 'runBuild') throw 'The build was stopped.';
      return step(...args);
    };
    batch = batchOver(stopping);
    await batch.add(['/a', '/b'], () => false);
    await batch.run(defaultBuildProfile());
    expect(batch.view.jobs.map((entry) => entry.stage)).toEqual(['stopped', 'waiting']);
    expect(batch.view.running).toBe(false);
    expect(stops).toEqual(cancelled);
  });

  test('audio files added are gathered into one job', async () => {
    const bridge: Bridge = { ...scriptedBridge({}), prepareFiles: (paths) => Promise.resolve({ root: `/gathered/${paths.length}`, fromZip: null, skipped: [] }) };
    const batch = batchOver(bridge);
    await batch.add(['/x/a.wav', '/folder', '/x/b.wav'], (path) => path.endsWith('.wav'));
    expect(batch.view.jobs.map((entry) => entry.path)).toEqual(['/folder', '/gathered/2']);
  });
});
