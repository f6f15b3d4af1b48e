// The bars over Arrange's lanes: the offer to remember a naming term, and what plays together with its controls.

import { usePlayerState, usePlayers } from '../../common/players';
import { clockText, termOfferText, type TermOffer } from './arrange';

export function TermOfferBar({ offer, onRemember, onDismiss }: { offer: TermOffer; onRemember: () => void; onDismiss: () => void }) {
  return (
    <div class="term-offer" role="status">
      <p>{termOfferText(offer)}</p>
      <div class="button-row">
        <button type="button" class="primary" onClick={onRemember}>
          Remember
        </button>
        <button type="button" onClick={onDismiss}>
          Not now
        </button>
      </div>
    </div>
  );
}

export function PlayingBar({ together }: { together: string }) {
  const players = usePlayers();
  const position = usePlayerState((states) => states.preview.position);
  const length = usePlayerState((states) => states.preview.length);
  return (
    <div class="playing-bar" role="status">
      <span>{together}</span>
      <button type="button" onClick={() => players.skip(-10)}>
        Back 10 seconds
      </button>
      <button type="button" onClick={() => players.skip(10)}>
        Forward 10 seconds
      </button>
      <span class="quiet">{`${clockText(position)} / ${clockText(length)}`}</span>
      <button type="button" onClick={() => players.stopPreview()}>
        Stop
      </button>
    </div>
  );
}
