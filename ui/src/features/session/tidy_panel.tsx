// Tidy folder in place: the user's own files renamed and arranged where they are, with an undo log, for the open
// project or for an archive of song projects. The Deliver screen hosts it.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { useModel } from '../../common/hooks';
import { usePlayers } from '../../common/players';
import { usePlanThenRun } from '../../common/plan_then_run';
import { ConfirmBox, RevealButton } from '../../common/run_pieces';
import { allLanes, writeBackLanes } from './arrange';
import { scannedRoot } from '../../app/derive';
import { useSessionLanes, useSetAside } from './session_lanes';
import type { Snapshot } from '../../app/model';
import { tracksOf } from './deliver';
import {
  archiveRequest,
  archiveTidiedText,
  putBackText,
  setAsideButtonText,
  setAsideQuestion,
  suggestedIds,
  tidiedText,
  tidyQuestion,
  tidyRequest,
  type ArchiveReview,
  type TidyLayout,
  type TidyMove,
  type TidyPlan,
  type TidyRequest,
  type TidyRunAnswer,
} from './tidy';
import { ArchiveProjects } from './archive_projects';
import { TidyPreview } from './tidy_preview';

export const TIDY_PLAN_DELAY_MS = 200;

type What = 'project' | 'archive';
type Phase = { kind: 'idle'; putBack: string | null } | { kind: 'running' } | { kind: 'done'; moved: number };

export function TidyPanel({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const players = usePlayers();
  const bridge = model.bridge;
  const { page, frame, settings } = snapshot;
  const source = page.source;
  const root = scannedRoot(page);
  const { groups } = useSessionLanes(page, frame.sessionMix);
  const setAside = useSetAside(page);

  const [what, setWhat] = useState<What>('project');
  const [layout, setLayout] = useState<TidyLayout>({ groupFolders: true, numberFiles: true });
  const [review, setReview] = useState<ArchiveReview | null>(null);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [canUndo, setCanUndo] = useState(false);
  const [asking, setAsking] = useState(false);
  const [undoOpen, setUndoOpen] = useState(false);

  const request = useMemo(() => tidyRequest(tracksOf(allLanes(groups)), setAside, layout, settings.studio.style), [groups, setAside, layout, settings.studio.style]);
  const requestKey = JSON.stringify(request);

  // This project: a pause after the last change; a stale answer is dropped. The plan asked for once a run has failed
  // must not wipe out why: its own failure has its line.
  const [{ plan, planError, error, run: phase }, flow] = usePlanThenRun<TidyPlan, Phase>(
    { kind: 'idle', putBack: null },
    { delayMs: TIDY_PLAN_DELAY_MS, planErrorApart: true },
    (present) => ({
      key: `${root}|${requestKey}`,
      hold: root === null || what !== 'project' || present.run.kind !== 'idle',
      ask: () => bridge.planTidy(root as string, request),
    }),
  );
  const settled = phase.kind === 'idle';

  // The archive: reviewed when shown and after each change that leaves nothing running or done.
  useEffect(() => {
    if (!root || what !== 'archive' || !settled) return undefined;
    let live = true;
    setReview(null);
    bridge.reviewArchive(root).then(
      (answer) => {
        if (!live) return;
        setReview(answer);
        setTicked(new Set(suggestedIds(answer)));
      },
      (failure) => live && flow.fail(failure),
    );
    return () => {
      live = false;
    };
  }, [root, what, settled, page.summary]);

  useEffect(() => {
    if (!root) return undefined;
    let live = true;
    bridge.canUndoTidy(root).then(
      (answer) => live && setCanUndo(answer === true),
      () => live && setCanUndo(false),
    );
    return () => {
      live = false;
    };
  }, [root, phase.kind]);

  if (source?.fromZip) {
    return (
      <p class="tidy-zip">
        This folder came from a zip, so Vorn is working on a temporary copy. Use the DAW session bounce to get your files out, or unzip the folder and open that instead.
      </p>
    );
  }
  if (!root) return <p class="quiet">Scan the whole folder to tidy it: a stopped scan leaves nothing to tidy.</p>;

  // The moves go to the workflow state: players stopped, the arrangement written into the decisions so it
  // survives the new file names, then the paths updated.
  const reportMoves = (moves: readonly TidyMove[]) => {
    players.stopAll();
    if (moves.length > 0) model.changeDecisions(writeBackLanes(groups, page.decisions));
    model.dispatch({ type: 'filesMoved', moves });
  };

  const runTidy = async (body: TidyRequest) => {
    setAsking(false);
    await flow.run<never, TidyRunAnswer>({
      start: { kind: 'running' },
      work: () => bridge.runTidy(root, body),
      done: (answer) => {
        reportMoves(answer.moves);
        return { kind: 'done', moved: answer.moved };
      },
      failed: { kind: 'idle', putBack: null },
    });
  };

  const undoTidy = async () => {
    flow.show(null);
    try {
      const answer = await bridge.undoTidy(root);
      reportMoves(answer.moves);
      setUndoOpen(false);
      flow.reset({ kind: 'idle', putBack: putBackText(answer, what === 'archive') });
    } catch (failure) {
      flow.fail(failure);
    }
  };

  const banner =
    planError || error ? (
      <div class="error-text" role="alert">
        {[planError, error].map((message) => (message ? <p key={message}>{message}</p> : null))}
        {canUndo && phase.kind !== 'done' ? (
          <button type="button" onClick={() => void undoTidy()}>
            Undo the earlier tidy
          </button>
        ) : null}
      </div>
    ) : null;

  if (phase.kind === 'done') {
    return (
      <div class="tidy-done">
        <h2>{what === 'archive' ? 'Archive tidied' : 'Folder tidied'}</h2>
        <p>{what === 'archive' ? archiveTidiedText(phase.moved) : tidiedText(phase.moved)}</p>
        <p class="path">{root}</p>
        {banner}
        <div class="button-row">
          <RevealButton onClick={() => void flow.call(() => bridge.reveal(root))} />
          <button type="button" onClick={() => void model.rescan()}>
            Scan the tidied folder
          </button>
          <button type="button" aria-expanded={undoOpen} onClick={() => setUndoOpen((open) => !open)}>
            Undo tidy
          </button>
        </div>
        {undoOpen ? (
          <ConfirmBox
            question="Put every file back with its old name and place? Files you’ve changed since stay as they are."
            action="Put files back"
            onConfirm={() => undoTidy()}
          />
        ) : null}
      </div>
    );
  }

  const running = phase.kind === 'running';
  const putBack = phase.kind === 'idle' ? phase.putBack : null;
  return (
    <div class="tidy" data-guide="project-tidy">
      <div role="radiogroup" aria-label="What to tidy">
        <span>What to tidy</span>
        {(
          [
            ['project', 'This project'],
            ['archive', 'Project archive'],
          ] as const
        ).map(([id, label]) => (
          <label key={id}>
            <input type="radio" name="tidy-what" checked={what === id} disabled={running} onChange={() => setWhat(id)} /> {label}
          </label>
        ))}
      </div>
      {banner}
      {what === 'project' ? (
        <>
          <p>{putBack ?? 'Rename and arrange the original files, right where they are. Nothing is deleted, and you can undo it.'}</p>
          <fieldset disabled={running}>
            <legend>Layout</legend>
            <label>
              <input type="checkbox" checked={layout.groupFolders} onChange={(event) => setLayout({ ...layout, groupFolders: event.currentTarget.checked })} /> A folder per group (Drums,
              Bass, Vocals…)
            </label>
            <label>
              <input type="checkbox" checked={layout.numberFiles} onChange={(event) => setLayout({ ...layout, numberFiles: event.currentTarget.checked })} /> Number the files in track order
            </label>
          </fieldset>
          <TidyPreview plan={plan} />
          <div class="button-row">
            <button type="button" class="primary" disabled={running || !plan || plan.moves.length === 0} onClick={() => setAsking(true)}>
              {running ? 'Tidying…' : 'Tidy folder'}
            </button>
          </div>
          {asking && plan ? (
            <ConfirmBox question={tidyQuestion(plan.moves.length)} action="Tidy now" onConfirm={() => runTidy(request)} onCancel={() => setAsking(false)} />
          ) : null}
        </>
      ) : (
        <>
          <p>
            {putBack ??
              'For each song project: the final bounce, and the older bounces, copies and versions you could set aside. Nothing is deleted, and you can undo it.'}
          </p>
          <ArchiveProjects review={review} ticked={ticked} setTicked={setTicked} running={running} />
          <div class="button-row">
            <button type="button" class="primary" disabled={running || ticked.size === 0} onClick={() => setAsking(true)}>
              {setAsideButtonText(ticked.size, running)}
            </button>
          </div>
          {asking ? (
            <ConfirmBox
              question={setAsideQuestion(ticked.size)}
              action="Set aside"
              onConfirm={() => runTidy(archiveRequest([...ticked]))}
              onCancel={() => setAsking(false)}
            />
          ) : null}
        </>
      )}
    </div>
  );
}
