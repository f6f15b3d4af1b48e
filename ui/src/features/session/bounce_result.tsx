// The end of a bounce: where the session went, its undo, Pro Tools, the report of how it opened, sharing the
// folder and what to do next.

import { useState } from 'preact/hooks';
import { isAnswered } from '../../bridge/answered';
import type { Bridge } from '../../bridge/api';
import { inWindow } from '../../bridge/bridge';
import type { KeyValueStore } from '../../app/settings';
import { ConfirmBox, RevealButton } from '../../common/run_pieces';
import { dawTarget, nextStepText, resultHeadline, shortPath, type BuildOutcome, type DawId } from './deliver';
import { dragOutOf } from '../../common/drag_out';
import { OpenedReport } from './opened_report';
import { ProToolsBuild } from './pro_tools_panel';
import { SharePanel } from './share_panel';
import { ResultHeading } from '../../common/announce';

export interface BounceResultProps {
  bridge: Bridge;
  store: KeyValueStore;
  results: readonly { daw: DawId; outcome: BuildOutcome }[];
  // How a bounce stopped too late ended, when it did.
  note: string | null;
  // Whether an AAF was asked for a DAW that only writes one on request.
  aafChosen: boolean;
  error: string | null;
  call: (work: () => Promise<unknown>) => void;
  onUndo: () => unknown;
  onStems: () => void;
  goTo: (screen: 'cutdowns' | 'delivery') => void;
  onAgain: () => void;
}

export function BounceResult({ bridge, store, results, note, aafChosen, error, call, onUndo, onStems, goTo, onAgain }: BounceResultProps) {
  const [undoOpen, setUndoOpen] = useState(false);
  const first = results[0];
  const headline = resultHeadline(results);
  return (
    <div class="bounce-result">
      <ResultHeading text={headline.title} said={`${headline.title}. ${headline.line}`} of={results} />
      <p>{headline.line}</p>
      {first ? <p class="path">{first.outcome.outDir}</p> : null}
      {note ? <p role="status">{note}</p> : null}
      {error ? <p class="error-text">{error}</p> : null}
      {first ? (
        <div class="button-row">
          <RevealButton onClick={() => void call(() => bridge.reveal(first.outcome.sessionPath ?? first.outcome.outDir))} />
          <button type="button" onClick={() => void call(() => bridge.openFile(first.outcome.reportPdfPath || first.outcome.reportPath))}>
            Open report
          </button>
          <button type="button" onClick={() => setUndoOpen((open) => !open)} aria-expanded={undoOpen}>
            Undo bounce
          </button>
        </div>
      ) : null}
      {undoOpen ? (
        <ConfirmBox
          question="Remove the files this bounce wrote? Your original folder isn’t affected."
          action="Remove bounce"
          onConfirm={onUndo}
        />
      ) : null}
      {results.length > 1 ? (
        <ul class="bounce-list">
          {results.map((result) => (
            <li key={result.outcome.outDir}>
              {dawTarget(result.daw).name} <span class="quiet">{shortPath(result.outcome.outDir)}</span>{' '}
              <RevealButton link onClick={() => void call(() => bridge.reveal(result.outcome.outDir))} />
            </li>
          ))}
        </ul>
      ) : null}
      {first ? <p>{nextStepText(first.daw, first.outcome.sessionPath !== null)}</p> : null}
      {results
        .filter((result) => result.daw === 'proTools' && isAnswered('pt_build_session'))
        .map((result) => (
          <ProToolsBuild key={result.outcome.outDir} bridge={bridge} outDir={result.outcome.outDir} />
        ))}
      {[...new Set(isAnswered('daw_report') ? results.map((result) => result.daw) : [])].map((daw) => (
        <OpenedReport key={daw} bridge={bridge} store={store} daw={daw} aafCame={daw === 'proTools' || dawTarget(daw).aafFor !== null || (daw === 'other' && aafChosen)} />
      ))}
      {first ? <SharePanel bridge={bridge} outDir={first.outcome.outDir} dragOut={dragOutOf(bridge, inWindow())} /> : null}
      <section class="panel">
        <h3>What next?</h3>
        <ul class="next-steps">
          <li>
            <button type="button" class="link" onClick={() => goTo('cutdowns')}>
              Make cutdowns
            </button>{' '}
            <span class="quiet">60, 30 and 15 s edits from these same stems.</span>
          </li>
          <li>
            <button type="button" class="link" onClick={onStems}>
              Send stems
            </button>{' '}
            <span class="quiet">Stems from bar 1, the same length, named, with an info sheet.</span>
          </li>
          <li>
            <button type="button" class="link" onClick={() => goTo('delivery')}>
              Check a delivery
            </button>{' '}
            <span class="quiet">Check a package against a brief or spec before it goes out.</span>
          </li>
        </ul>
      </section>
      <button type="button" class="link" onClick={() => onAgain()}>
        Bounce another version
      </button>
    </div>
  );
}
