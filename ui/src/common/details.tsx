// The file details panel beside Scan, Clean, Check and Arrange: the selected file, its player, what Vorn took it
// for, whether it is in the session, and its facts.

import { measuredBadge } from './format';
import { inWindow } from '../bridge/bridge';
import type { GroupId } from '../records/types';
import { findingLists } from '../features/session/check';
import { renamedDecisions, presentName } from '../features/session/clean';
import { derived, setAsideIds, trackFiles } from '../app/derive';
import { dragOutOf } from './drag_out';
import type { Snapshot } from '../app/model';
import { Facts, MixLines, Music } from './details_facts';
import { IdentifiedAs } from './details_identify';
import { DetailsPlayer } from './details_player';
import { fileRows } from './details_rows';
import { DragHandle } from './drag_handle';
import { FavouriteStar } from './favourite_star';
import { useModel } from './hooks';
import { TrackName } from './track_name_field';

export function DetailsPanel({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame } = snapshot;
  const asset = page.selectedId !== null ? page.assets.get(page.selectedId) : undefined;
  if (!asset) {
    return (
      <aside class="details" aria-label="Details">
        <p class="quiet">Select a file to see its details.</p>
      </aside>
    );
  }
  const files = derived(page).files;
  const aside = setAsideIds(files, page.review, page.clean);
  const isAside = aside.has(asset.id);
  const isTrack = trackFiles(page).some((track) => track.id === asset.id);
  const mixTracks = frame.sessionMix?.files ?? {};
  const mixNames: Record<string, string> = {};
  for (const [path, track] of Object.entries(mixTracks)) if (track.name) mixNames[path] = track.name;
  const name = presentName(asset, { decisions: page.decisions, mixNames, pairNames: {} });
  const stem = asset.kind === 'audio' || asset.kind === 'midi';
  const decision = page.decisions[asset.id];
  const group: GroupId = decision?.group ?? asset.label.group;
  const findings = findingLists([asset], page.review, {}, new Set()).shown.filter((finding) => finding.assetId === asset.id);
  const mix = mixTracks[asset.relPath];

  return (
    <aside class="details" aria-label="Details" data-details={asset.id}>
      {isAside ? <p class="details-aside">Set aside on the Clean screen. It won’t be in the session.</p> : null}
      <header class="details-head">
        {isTrack ? (
          <TrackName asset={asset} name={name} onSave={(next) => model.changeDecisions(renamedDecisions(page.decisions, [{ asset, name: next }]))} />
        ) : (
          <h2 class="details-title">{asset.fileName}</h2>
        )}
        {asset.kind === 'audio' ? <FavouriteStar snapshot={snapshot} asset={asset} name={isTrack ? name : asset.fileName} /> : null}
        {asset.kind === 'audio' && dragOutOf(model.bridge, inWindow()) === 'window' ? (
          <DragHandle paths={[asset.absPath]} label={`${isTrack ? name : asset.fileName}: drag into your DAW`} class="details-drag">
            Drag to DAW
          </DragHandle>
        ) : null}
        <p class="file-path quiet" title={asset.absPath}>
          {asset.relPath}
        </p>
      </header>
      <DetailsPlayer asset={asset} group={group} />
      {stem ? <IdentifiedAs page={page} asset={asset} name={name} isTrack={isTrack} isAside={isAside} /> : null}
      {asset.kind === 'video' ? <p class="quiet">A picture file. Choose it on the Deliver screen to deliver it with the session.</p> : null}
      {mix ? (
        <section class="details-section">
          <h3>
            Mix{frame.sessionMix?.source ? ` · from ${frame.sessionMix.source}` : ''}
          </h3>
          <MixLines track={mix} />
        </section>
      ) : null}
      <section class="details-section">
        <h3>File</h3>
        <Facts rows={fileRows(asset)} />
      </section>
      <Music asset={asset} />
      {findings.length > 0 ? (
        <section class="details-section">
          <h3>Worth checking</h3>
          <ul class="details-findings">
            {findings.map((finding, index) => {
              const badge = measuredBadge(finding.measured);
              return (
                <li key={`${finding.code}-${index}`}>
                  {finding.message}{' '}
                  <span class="badge-soft" title={badge.hint}>
                    {badge.text}
                  </span>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </aside>
  );
}
