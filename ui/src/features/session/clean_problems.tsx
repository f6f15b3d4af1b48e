// Clean's files that may not belong: silent, empty or damaged, each kept or left out.

import type { CleanChoice } from '../../records/types';
import { useModel } from '../../common/hooks';
import { longestSecs, type ProblemRow } from './clean';
import { PlayButton, Strip } from './clean_row_parts';

export function ProblemFiles({ problems, change }: { problems: readonly ProblemRow[]; change: (key: string, choice: CleanChoice | undefined) => void }) {
  const model = useModel();
  if (problems.length === 0) return null;
  const problemsLongest = longestSecs(problems.map((problem) => problem.asset));
  return (
      <section class="clean-section" aria-label="Files that may not belong">
        <h2>Files that may not belong</h2>
        <p class="quiet">Silent, empty or damaged. Vorn suggests leaving the useless ones out; keep any you need. Nothing is deleted.</p>
        <p class="status">{`${problems.filter((row) => row.leftOut).length} of ${problems.length} left out`}</p>
        {problems.map((row) => (
          <div class={`clean-row${row.leftOut ? ' aside' : ''}`} key={row.asset.id} data-id={row.asset.id} onClick={() => model.select(row.asset.id)}>
            <PlayButton asset={row.asset} />
            <span class="file-name">
              <span class="file-title">
                <span class="file-title-text" title={row.asset.fileName}>
                  {row.asset.fileName}
                </span>
              </span>
              <span class="file-path">{row.reason}</span>
            </span>
            <Strip asset={row.asset} faint={row.leftOut} longest={problemsLongest} />
            <span role="radiogroup" aria-label={`Keep ${row.asset.fileName}?`} class="choice">
              {[true, false].map((include) => (
                <label key={String(include)}>
                  <input
                    type="radio"
                    name={`problem-${row.asset.id}`}
                    checked={row.leftOut !== include}
                    onClick={() => change(`file:${row.asset.id}`, { keep: 'file', include })}
                    onChange={() => change(`file:${row.asset.id}`, { keep: 'file', include })}
                  />
                  {include ? 'Keep' : 'Leave out'}
                </label>
              ))}
            </span>
          </div>
        ))}
      </section>
  );
}
