// Clean: files that may not belong, sets of copies, stereo pairs, every stem and names for tracks whose file names
// say nothing. Nothing here touches a file; every choice is a clean choice or a decision, saved and undoable.

import { useMemo } from 'preact/hooks';
import type { CleanChoices } from '../../records/types';
import { cleanHeadline, continueText, offeredPairs, problemRows } from './clean';
import { CopyGroupCard } from './clean_copies';
import { NameTracks } from './clean_names';
import { StereoPairs } from './clean_pairs';
import { ProblemFiles } from './clean_problems';
import { EveryStem } from './clean_stems';
import { derived, setAsideIds } from '../../app/derive';
import type { Snapshot } from '../../app/model';
import { useModel } from '../../common/hooks';

export function CleanScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page } = snapshot;
  const { files, waiting } = derived(page);
  const clean = page.clean;
  const review = page.review;
  const change = (key: string, choice: CleanChoices[string] | undefined) => {
    // A radio reports one choice twice, by its click and by its change; the second changes nothing.
    if (JSON.stringify(clean[key]) === JSON.stringify(choice)) return;
    const next: CleanChoices = { ...clean };
    if (choice === undefined) delete next[key];
    else next[key] = choice;
    model.changeClean(next);
  };

  const problems = useMemo(() => problemRows(files, clean), [files, clean]);
  const aside = useMemo(() => setAsideIds(files, review, clean), [files, review, clean]);
  const kept = useMemo(() => new Set(files.filter((asset) => !aside.has(asset.id)).map((asset) => asset.id)), [files, aside]);
  const pairs = offeredPairs(review, clean, kept);
  const stems = files.filter((asset) => asset.kind === 'audio' || asset.kind === 'midi');
  const byId = (id: string) => page.assets.get(id);
  const nowSecs = Date.now() / 1000;

  return (
    <section class="screen clean" data-screen-body="clean">
      <header class="screen-head">
        <div>
          <h1>Clean</h1>
          <p class="clean-line">{cleanHeadline(review, problems, clean)}</p>
          <p class="quiet">
            Nothing is deleted or moved. Files you set aside are simply left out of the session, and you can bring them
            back at any time.
          </p>
        </div>
        <div class="button-row">
          <button type="button" class="primary" onClick={() => model.goTo('check')} data-tour="clean-continue">
            {continueText(waiting)}
          </button>
        </div>
      </header>

      <ProblemFiles problems={problems} change={change} />

      {(review?.groups ?? []).map((group) => (
        <CopyGroupCard key={group.id} group={group} clean={clean} byId={byId} nowSecs={nowSecs} change={change} />
      ))}

      <StereoPairs pairs={pairs} byId={byId} change={change} />

      <EveryStem stems={stems} aside={aside} decisions={page.decisions} change={change} />

      <NameTracks snapshot={snapshot} pairs={pairs} />

      {review && review.groups.length === 0 && problems.length === 0 ? (
        <p class="empty">Every file is unique. Vorn compared their names, their bytes and the audio itself.</p>
      ) : null}
    </section>
  );
}
