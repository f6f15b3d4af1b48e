// The Complementary sounds panel: the references, the six modes, what Vorn noticed about the references, the
// stack of sounds to hear together and keep as a collection, and the picks grouped by role, each with why.

import { useEffect, useMemo } from 'preact/hooks';
import { DragHandle } from '../../common/drag_handle';
import { useModel } from '../../common/hooks';
import { usePlayers } from '../../common/players';
import type { SampleItem } from '../../records/sample_records';
import { MAX_REFERENCES, MODES, findComplements, type Mode, type Pick } from './complementary';
import type { SamplesController, SamplesView } from './samples_controller';
import type { SamplePlayer } from './samples_play';
import { MAX_STACK, type PanelState } from './panel_state';
import { StackBar } from './stack_bar';

const SEVERAL_HINT = 'Layers stack on one hit: choose one sound for this.';

function PickRow({ pick, state, setState, player, byId, surprise, onSelect }: { pick: Pick; state: PanelState; setState: (s: PanelState) => void; player: SamplePlayer; byId: Map<string, SampleItem>; surprise: boolean; onSelect: (id: string) => void }) {
  const model = useModel();
  const stacked = state.stack.includes(pick.item.id);
  const layers = [...state.references, ...state.stack.filter((id) => id !== pick.item.id), pick.item.id].map((id) => byId.get(id)).filter((i): i is SampleItem => i !== undefined);
  const togetherId = `together:${layers.map((i) => i.id).join('|')}`;
  return (
    <li class="pick">
      <div class="pick-head">
        <button
          type="button"
          aria-label={`${player.playingId === togetherId ? 'Stop' : 'Together'}: ${pick.item.fileName} with the sounds above`}
          onClick={() => player.toggleLayers(togetherId, layers, { align: state.align, repeat: state.repeat, off: new Set(state.off) })}>
          {player.playingId === togetherId ? 'Stop' : 'Together'}
        </button>
        <button type="button" class="link" aria-label={`Play ${pick.item.fileName} alone`} onClick={() => player.toggle(pick.item)}>
          {player.playingId === pick.item.id ? '■' : '▶'}
        </button>
        <button type="button" class="link pick-name" onClick={() => onSelect(pick.item.id)}>
          {pick.item.fileName}
        </button>
        <span class={`badge-soft fit-${pick.fit === 'Strong' ? 'strong' : pick.fit === 'Good' ? 'good' : 'try'}`}>{pick.fit}</span>
        {surprise ? <span class="quiet">{pick.role}</span> : null}
        <button
          type="button"
          class="pick-stack"
          aria-pressed={stacked}
          aria-label={`${stacked ? 'Stacked' : 'Stack'}: ${pick.item.fileName}`}
          onClick={() => setState({ ...state, stack: stacked ? state.stack.filter((id) => id !== pick.item.id) : [...state.stack, pick.item.id].slice(-MAX_STACK) })}
        >
          {stacked ? 'Stacked' : '+ Stack'}
        </button>
        {model.bridge.canDragOut ? (
          <DragHandle paths={[pick.item.absPath]} label={`Drag ${pick.item.fileName} into your DAW`}>
            ⠿
          </DragHandle>
        ) : null}
      </div>
      <ul class="pick-reasons">
        {pick.reasons.map((reason) => (
          <li key={reason}>{reason}</li>
        ))}
      </ul>
      {pick.caution ? <p class="pick-caution">{pick.caution}</p> : null}
      {pick.checkByEar ? <p class="quiet">Tempo or key is a best guess: check by ear</p> : null}
    </li>
  );
}

interface Props {
  view: SamplesView;
  controller: SamplesController;
  state: PanelState;
  setState: (state: PanelState) => void;
  player: SamplePlayer;
  onClose: () => void;
}

export function ComplementsPanel({ view, controller, state, setState, player, onClose }: Props) {
  const players = usePlayers();
  const byId = useMemo(() => new Map(view.items.map((item) => [item.id, item] as const)), [view.items]);
  const refs = state.references.map((id) => byId.get(id)).filter((i): i is SampleItem => i !== undefined);
  const several = refs.length > 1;
  const mode = several && (state.mode === 'layer' || state.mode === 'experiment') ? 'complete' : state.mode;
  const found = useMemo(() => findComplements(refs, view.items, mode, view.corrections, state.seed), [view.items, view.corrections, state.references.join('|'), mode, state.seed]);
  const pickIds = found.picks.map((p) => p.item.id).join('|');
  useEffect(() => {
    players.preload([...refs, ...found.picks.slice(0, 12).map((p) => p.item)].map((i) => i.absPath));
  }, [pickIds]);

  const selected = view.selected ? byId.get(view.selected) : undefined;
  const canAdd = selected !== undefined && !state.references.includes(selected.id) && state.references.length < MAX_REFERENCES;
  const hint = MODES.find((m) => m.id === mode)?.hint ?? '';
  const groups = new Map<string, Pick[]>();
  for (const pick of found.picks) {
    const role = mode === 'surprise' ? 'Picked for you' : pick.role;
    groups.set(role, [...(groups.get(role) ?? []), pick]);
  }
  return (
    <section class="complements" aria-label="Complementary sounds" data-guide="complements">
      <div class="complements-head">
        <h2>
          {'For '}
          {refs.map((ref, i) => (
            <span key={ref.id} class="complements-ref">
              {i > 0 ? ' + ' : ''}
              {ref.fileName}
              {several ? (
                <button type="button" class="link" aria-label={`Take ${ref.fileName} out of the references`} onClick={() => setState({ ...state, references: state.references.filter((id) => id !== ref.id) })}>
                  ×
                </button>
              ) : null}
            </span>
          ))}
        </h2>
        {canAdd && selected ? (
          <button type="button" class="link" onClick={() => setState({ ...state, references: [...state.references, selected.id], mode: state.mode === 'layer' || state.mode === 'experiment' ? 'complete' : state.mode })}>
            {`+ Add ${selected.fileName} as a reference`}
          </button>
        ) : null}
        <button type="button" class="icon-button" aria-label="Close complementary sounds" onClick={onClose}>
          ×
        </button>
      </div>
      <div class="button-row complements-modes" role="group" aria-label="Mode">
        {MODES.map((m) => {
          const off = several && (m.id === 'layer' || m.id === 'experiment');
          return (
            <button
              key={m.id}
              type="button"
              aria-pressed={mode === m.id}
              disabled={off}
              title={off ? SEVERAL_HINT : m.hint}
              onClick={() => setState({ ...state, mode: m.id, seed: m.id === 'surprise' ? state.seed + 1 : state.seed })}
            >
              {m.name}
            </button>
          );
        })}
      </div>
      <p class="quiet">
        {`${hint}. Each pick says why it was chosen, from what Vorn measured; listen to decide.`}
        {mode === 'surprise' ? (
          <button type="button" class="link" onClick={() => setState({ ...state, seed: state.seed + 1 })}>
            Surprise me again
          </button>
        ) : null}
      </p>
      {found.summary.map((line) => (
        <p key={line} class="complements-summary">
          {line}
        </p>
      ))}
      <StackBar view={view} controller={controller} state={state} setState={setState} player={player} byId={byId} />
      {found.empty ? <p role="status">{found.empty}</p> : null}
      {[...groups].map(([role, picks]) => (
        <div key={role} class="pick-group">
          <h3>{role}</h3>
          <ul class="picks">
            {picks.map((pick) => (
              <PickRow key={`${pick.mode}-${pick.item.id}`} pick={pick} state={state} setState={setState} player={player} byId={byId} surprise={mode === 'surprise'} onSelect={(id) => controller.select(id)} />
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}
