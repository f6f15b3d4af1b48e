// Clean's every stem: each removed from the session or brought back, with a filter for long lists.

import { useState } from 'preact/hooks';
import type { Asset, CleanChoice, Decisions } from '../../records/types';
import { useModel } from '../../common/hooks';
import { useRowsDrawn } from '../../common/rows_drawn';
import { GroupChip } from '../../common/pieces';
import { longestSecs, removedStatus, stemMatches } from './clean';
import { PlayButton, Strip } from './clean_row_parts';

const STEM_FILTER_FROM = 8;

export function EveryStem(props: {
  stems: readonly Asset[];
  aside: ReadonlySet<string>;
  decisions: Decisions;
  change: (key: string, choice: CleanChoice | undefined) => void;
}) {
  const model = useModel();
  const { stems, aside, decisions, change } = props;
  const [filter, setFilter] = useState('');
  const stemsLongest = longestSecs(stems);
  const visibleStems = stems.filter((asset) =>
    stemMatches(asset, decisions[asset.id]?.instrument ?? asset.label.instrument, aside.has(asset.id), filter),
  );
  const removedCount = stems.filter((asset) => aside.has(asset.id)).length;
  const drawn = useRowsDrawn(visibleStems.length);
  if (stems.length === 0) return null;
  return (
    <section class="clean-section" aria-label="Every stem">
      <h2>Every stem</h2>
      <p class="quiet">
        Remove anything you don’t want in the session. Removed files are left out of the bounce, and Tidy moves them
        into a Set aside folder; nothing is thrown away.
      </p>
      <p class="status">{removedStatus(removedCount, stems.length)}</p>
      {stems.length > STEM_FILTER_FROM ? (
        <input type="search" class="stem-filter" placeholder="Filter: name, part, folder" value={filter} onInput={(event) => setFilter(event.currentTarget.value)} />
      ) : null}
      {visibleStems.length === 0 ? <p class="empty">{`No stems match “${filter}”.`}</p> : null}
      {visibleStems.slice(0, drawn).map((asset) => {
        const removed = aside.has(asset.id);
        return (
          <div class={`clean-row${removed ? ' aside' : ''}`} key={asset.id} data-id={asset.id} onClick={() => model.select(asset.id)}>
            <PlayButton asset={asset} />
            <span class="file-name">
              <span class="file-title">
                <span class="file-title-text" title={asset.fileName}>
                  {asset.fileName}
                </span>
                {removed ? <span class="tag">Removed</span> : null}
              </span>
              <span class="file-path" title={asset.relPath}>
                {asset.relPath}
              </span>
            </span>
            <Strip asset={asset} faint={removed} longest={stemsLongest} />
            <GroupChip group={decisions[asset.id]?.group ?? asset.label.group} />
            <button
              type="button"
              title={removed ? 'Bring back into the session' : 'Remove from the session'}
              aria-label={removed ? `Bring back ${asset.fileName}` : `Remove ${asset.fileName}`}
              onClick={(event) => {
                event.stopPropagation();
                change(`file:${asset.id}`, { keep: 'file', include: removed });
              }}
            >
              {removed ? 'Bring back' : `Remove ${asset.fileName}`}
            </button>
          </div>
        );
      })}
    </section>
  );
}
