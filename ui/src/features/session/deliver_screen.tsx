// Deliver: the last step. The arranged tracks leave the folder as a DAW session bounce (planned first, written only
// on "Bounce session", undoable), as stems (the Send stems panel) or as a tidy of the folder in place (its panel).

import { useState } from 'preact/hooks';
import { useModel } from '../../common/hooks';
import type { Snapshot } from '../../app/model';
import { scannedRoot } from '../../app/derive';
import { BounceView } from './bounce';
import { SendStemsPanel } from './send_stems';
import { TidyPanel } from './tidy_panel';

type Mode = 'bounce' | 'stems' | 'tidy';

const MODE_TITLES: Record<Mode, string> = { bounce: 'DAW session bounce', stems: 'Send stems', tidy: 'Tidy folder in place' };

export function DeliverScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame } = snapshot;
  const [tidy, setTidy] = useState(false);
  const mode: Mode = frame.deliverMode === 'stems' ? 'stems' : tidy ? 'tidy' : 'bounce';
  // Only a scan that finished gives this screen a folder to work on.
  const root = scannedRoot(page);
  const choose = (next: Mode | 'cutdowns') => {
    if (next === 'cutdowns') return model.goTo('cutdowns');
    setTidy(next === 'tidy');
    model.setDeliverMode(next === 'stems' ? 'stems' : 'bounce');
  };
  return (
    <section class="screen deliver" data-screen-body="deliver">
      <header class="screen-head">
        <h1>{MODE_TITLES[mode]}</h1>
      </header>
      <div class="deliver-modes" role="radiogroup" aria-label="How to deliver">
        {(
          [
            ['bounce', 'DAW session bounce'],
            ['stems', 'Send stems'],
            ['tidy', 'Tidy folder in place'],
            ['cutdowns', 'Cutdowns'],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="radio" aria-checked={mode === id} disabled={frame.bouncing} onClick={() => choose(id)}>
            {label}
          </button>
        ))}
      </div>
      {mode === 'stems' ? (
        // The Send stems panel mounts here: it takes the open folder, the lanes, the set-aside ids, the session's
        // tempo and key and the confirmed facts.
        <SendStemsPanel snapshot={snapshot} />
      ) : null}
      {mode === 'tidy' ? (
        // The Tidy folder in place panel mounts here.
        <TidyPanel snapshot={snapshot} />
      ) : null}
      {mode === 'bounce' ? (
        root ? (
          <BounceView snapshot={snapshot} root={root} onStems={() => choose('stems')} />
        ) : (
          <p class="quiet">Scan the whole folder to deliver it: a stopped scan leaves nothing to bounce.</p>
        )
      ) : null}
    </section>
  );
}
