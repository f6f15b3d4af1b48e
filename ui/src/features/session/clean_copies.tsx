// One set of copies on Clean: its members side by side, the one to keep, and the card's actions.

import { cleanFormatText, durationText, openedText, sampleRateText } from '../../common/format';
import type { Asset, CleanChoice, CleanChoices, CopyGroup } from '../../records/types';
import { useModel } from '../../common/hooks';
import { CONFIDENCE_BADGES, KIND_TITLES, groupActions, groupState, longestSecs } from './clean';
import { PlayButton, Strip } from './clean_row_parts';

export function CopyGroupCard(props: {
  group: CopyGroup;
  clean: CleanChoices;
  byId: (id: string) => Asset | undefined;
  nowSecs: number;
  change: (key: string, choice: CleanChoice | undefined) => void;
}) {
  const model = useModel();
  const { group, clean, byId, nowSecs, change } = props;
  const state = groupState(group, clean);
  const title = KIND_TITLES[group.kind];
  const membersLongest = longestSecs(group.members.map(byId));
  return (
    <section
      class={`clean-card${state.waiting ? ' waiting' : ''}`}
      data-group-id={group.id}
      data-tour={state.waiting ? 'copy-group-waiting' : undefined}
    >
      <header>
        <h2>{title}</h2>
        <span class="badge-soft" title="How sure Vorn is that these belong together">
          {CONFIDENCE_BADGES[group.confidence]}
        </span>
        <span class="status">{state.status}</span>
      </header>
      <p class="quiet">{group.reason}</p>
      <div role="radiogroup" aria-label={`Which file to keep: ${title}`}>
        {group.members.map((id) => {
          const member = byId(id);
          if (!member) return null;
          const setAside = !state.kept.includes(id);
          return (
            // The row's click selects the file and draws the card again before the radio's change event
            // comes, so the radio takes its choice on its own click (a click, or Space), which comes first.
            <div class={`clean-row${setAside ? ' aside' : ''}`} key={id} data-id={id} onClick={() => model.select(id)}>
              <input
                type="radio"
                name={`keep-${group.id}`}
                aria-label={`Keep only ${member.fileName}`}
                checked={state.kept.length === 1 && state.kept[0] === id}
                onClick={() => change(group.id, { keep: 'one', keeper: id })}
                onChange={() => change(group.id, { keep: 'one', keeper: id })}
              />
              <PlayButton asset={member} />
              <span class="file-name">
                <span class="file-title">
                  <span class="file-title-text" title={member.fileName}>
                    {member.fileName}
                  </span>
                  {id === group.keeper ? <span class="tag">Suggested</span> : null}
                  {setAside ? <span class="tag">Set aside</span> : null}
                </span>
                <span class="file-path" title={member.relPath}>
                  {member.relPath}
                </span>
              </span>
              <Strip asset={member} faint={setAside} longest={membersLongest} height={32} />
              <span class="file-format">{cleanFormatText(member)}</span>
              <span class="file-rate">{sampleRateText(member.audio?.sampleRate)}</span>
              <span class="file-duration">{durationText(member.audio?.durationSecs)}</span>
              <span class="file-changed">{member.modifiedUnix !== null ? openedText(member.modifiedUnix, nowSecs) : '–'}</span>
            </div>
          );
        })}
      </div>
      <footer class="button-row">
        {groupActions(group, clean).map((action) => (
          <button type="button" key={action.text} class={action.main ? 'primary' : ''} onClick={() => change(group.id, action.choice)}>
            {action.text}
          </button>
        ))}
      </footer>
    </section>
  );
}
