// The preview of a tidy of the open project: what it will do, in a line and its notes, and each file's rename.

import { PlanHead } from '../../common/run_pieces';
import { tidyPreviewLine, type TidyPlan } from './tidy';

export function TidyPreview({ plan }: { plan: TidyPlan | null }) {
  return (
    <section class="preview">
      <h3>Preview</h3>
      {plan ? (
        <>
          <p>{tidyPreviewLine(plan)}</p>
          {plan.notes.map((note) => (
            <p key={note} class="quiet">
              {note}
            </p>
          ))}
          {plan.moves.length > 0 ? (
            <table class="plan-files" aria-label="Files to rename">
              <PlanHead columns={['From', 'To', 'Note']} />
              <tbody>
                {plan.moves.map((move) => (
                  <tr key={move.assetId} class={move.setAside ? 'set-aside' : undefined}>
                    <td>{move.from}</td>
                    <td>→ {move.to}</td>
                    <td class="quiet">{move.setAside ? 'Set aside' : ''}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : null}
        </>
      ) : (
        <p>Working it out…</p>
      )}
    </section>
  );
}
