// One finding on Check: its file, which plays, the message with how it was measured, and its dismissal.

import { measuredBadge } from '../../common/format';
import type { Asset, Finding } from '../../records/types';
import { useModel } from '../../common/hooks';
import { GroupChip } from '../../common/pieces';
import { usePlayerState, usePlayers } from '../../common/players';

export function FindingRow({ finding, asset, first, onDismiss }: { finding: Finding; asset: Asset | undefined; first: boolean; onDismiss: () => void }) {
  const model = useModel();
  const players = usePlayers();
  const playing = usePlayerState((states) => asset !== undefined && states.preview.playingId === asset.id);
  const badge = measuredBadge(finding.measured);
  return (
    <div class="finding-row" data-id={finding.assetId} data-first={first ? '' : undefined} onClick={() => model.select(finding.assetId)}>
      {asset ? (
        <button
          type="button"
          class="play"
          disabled={asset.audio === null}
          aria-label={`${playing ? 'Stop' : 'Play'} ${asset.fileName}`}
          onClick={(event) => {
            event.stopPropagation();
            players.toggle(asset);
          }}
        >
          {playing ? '■' : '▶'}
        </button>
      ) : null}
      <span class="file-title" title={asset?.fileName ?? finding.assetId}>
        {asset?.fileName ?? finding.assetId}
      </span>
      {asset && asset.kind === 'audio' ? <GroupChip group={asset.label.group} /> : null}
      <span class="finding-message">{finding.message}</span>
      <span class="badge-soft" title={badge.hint}>
        {badge.text}
      </span>
      <button
        type="button"
        aria-label={`Dismiss: ${asset?.fileName ?? finding.assetId}: ${finding.message}`}
        title="Dismiss: it won't come back for this audio"
        onClick={(event) => {
          event.stopPropagation();
          onDismiss();
        }}
      >
        ×
      </button>
    </div>
  );
}
