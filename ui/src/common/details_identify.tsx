// The details panel's "Identified as": the part and instrument Vorn took a stem for, changed here when it is a
// track, what the sound tagger heard in it, and whether it is in the session.

import type { PageState } from '../app/state';
import type { Asset, GroupId } from '../records/types';
import { labelSourceText } from './format';
import { GROUPS, groupOf } from './groups';
import { useModel } from './hooks';
import { GroupChip } from './pieces';

export function IdentifiedAs({ page, asset, name, isTrack, isAside }: { page: PageState; asset: Asset; name: string; isTrack: boolean; isAside: boolean }) {
  const model = useModel();
  const decision = page.decisions[asset.id];
  const group: GroupId = decision?.group ?? asset.label.group;
  const instrument = decision?.instrument ?? asset.label.instrument ?? '';
  const heard = asset.features?.heard ?? [];

  const moveTo = (next: GroupId, nextInstrument: string) => {
    const current = page.decisions[asset.id];
    const inGroup = Object.values(page.decisions).filter((d) => d.group === next && d.order !== null).length;
    const base = current ?? { group: asset.label.group, name, order: null };
    const moved = { ...base, group: next, order: next === base.group ? base.order : inGroup };
    const updated = nextInstrument.trim() === '' ? (({ instrument: _drop, ...rest }) => rest)(moved) : { ...moved, instrument: nextInstrument.trim() };
    model.changeDecisions({ ...page.decisions, [asset.id]: updated });
  };

  return (
    <section class="details-section">
      <h3>Identified as</h3>
      {isTrack ? (
        <div class="details-identify">
          <select aria-label="Part" value={group} onChange={(event) => moveTo(event.currentTarget.value as GroupId, instrument)}>
            {GROUPS.map((g) => (
              <option key={g.id} value={g.id}>
                {g.name}
              </option>
            ))}
          </select>
          <input
            type="text"
            placeholder="Instrument"
            value={instrument}
            onChange={(event) => moveTo(group, event.currentTarget.value)}
          />
        </div>
      ) : (
        <p>
          <GroupChip group={group} /> {instrument}
        </p>
      )}
      <p class="quiet">
        {decision && decision.group !== asset.label.group
          ? `Moved by you. Vorn's suggestion was ${groupOf(asset.label.group).name}.`
          : `${labelSourceText(asset.label, asset.features?.reason)}. ${isTrack ? 'Wrong? Change the part or type the instrument.' : ''}`}
      </p>
      {heard.length > 0 ? (
        <div class="details-heard">
          <h4>Sounds Vorn heard</h4>
          {heard.map((sound) => {
            const percent = Math.round((sound.score ?? 0) * 100);
            return (
              <div class="heard-row" key={sound.label}>
                <span>{sound.label}</span>
                <span class="heard-bar">
                  <span style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
                </span>
                <span>{percent}%</span>
              </div>
            );
          })}
        </div>
      ) : null}
      <button
        type="button"
        onClick={() => model.changeClean({ ...page.clean, [`file:${asset.id}`]: { keep: 'file', include: isAside } })}
      >
        {isAside ? 'Bring back into the session' : 'Remove from the session'}
      </button>
    </section>
  );
}
