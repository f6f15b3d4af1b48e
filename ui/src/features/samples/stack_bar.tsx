// The stack of the Complementary sounds panel: the references and the sounds stacked on them, played together as
// layers (lined up on their first hits, repeating when asked), each stacked one switched off or taken out, all
// dragged out at once, and the combination kept as a collection.

import { useState } from 'preact/hooks';
import { DragHandle } from '../../common/drag_handle';
import { useModel } from '../../common/hooks';
import { usePlayers } from '../../common/players';
import type { CollectionSound, SampleItem } from '../../records/sample_records';
import type { PanelState } from './panel_state';
import type { SamplesController, SamplesView } from './samples_controller';
import type { SamplePlayer } from './samples_play';

interface Props {
  view: SamplesView;
  controller: SamplesController;
  state: PanelState;
  setState: (state: PanelState) => void;
  player: SamplePlayer;
  byId: Map<string, SampleItem>;
}

export function stackId(state: Pick<PanelState, 'references' | 'stack'>): string {
  return `stack:${[...state.references, ...state.stack].join('|')}`;
}

// The sounds a save sends: the references and the stacked sounds as the library has them, then the collection's
// sounds this library lacks as they were stored (the program keeps the first 16 and drops repeats).
export function soundsToSave(state: Pick<PanelState, 'references' | 'stack' | 'off' | 'missing'>, byId: Map<string, SampleItem>): CollectionSound[] {
  const found = (ids: string[]) => ids.map((id) => byId.get(id)).filter((i): i is SampleItem => i !== undefined);
  const off = new Set(state.off);
  return [
    ...found(state.references).map((i) => ({ absPath: i.absPath, audioHash: i.audioHash, fileName: i.fileName, part: 'reference' as const, off: false })),
    ...found(state.stack).map((i) => ({ absPath: i.absPath, audioHash: i.audioHash, fileName: i.fileName, part: 'added' as const, off: off.has(i.id) })),
    ...state.missing,
  ];
}

export function StackBar({ view, controller, state, setState, player, byId }: Props) {
  const model = useModel();
  const players = usePlayers();
  const [saving, setSaving] = useState<'saving' | 'saved' | null>(null);
  const refs = state.references.map((id) => byId.get(id)).filter((i): i is SampleItem => i !== undefined);
  const stacked = state.stack.map((id) => byId.get(id)).filter((i): i is SampleItem => i !== undefined);
  const all = [...refs, ...stacked];
  const id = stackId(state);
  const off = new Set(state.off);
  const switchOff = (item: SampleItem) => {
    const on = off.has(item.id);
    setState({ ...state, off: on ? state.off.filter((o) => o !== item.id) : [...state.off, item.id] });
    if (player.playingId === id) players.setLayerOn(all.indexOf(item), on);
  };
  const save = async () => {
    const name = state.name.trim();
    if (name === '') return;
    setSaving('saving');
    const savedId = await controller.saveCollection(state.savedId, name, soundsToSave(state, byId));
    setSaving(savedId ? 'saved' : null);
    if (savedId) setState({ ...state, savedId });
  };
  return (
    <div class="stack" aria-label="Stack">
      <div class="button-row">
        <button type="button" class="primary" onClick={() => player.toggleLayers(id, all, { align: state.align, repeat: state.repeat, off })}>
          {player.playingId === id ? 'Stop' : stacked.length > 0 ? 'Play together' : 'Play'}
        </button>
        <label>
          <input type="checkbox" checked={state.align} onChange={(event) => setState({ ...state, align: event.currentTarget.checked })} /> Line up first hits
        </label>
        <label>
          <input type="checkbox" checked={state.repeat} onChange={(event) => setState({ ...state, repeat: event.currentTarget.checked })} /> Repeat
        </label>
        {model.bridge.canDragOut ? (
          <DragHandle paths={all.map((i) => i.absPath)} label="Drag all to DAW">
            Drag all to DAW
          </DragHandle>
        ) : null}
      </div>
      <ul class="stack-chips" aria-label="Stacked sounds">
        {refs.map((item) => (
          <li key={item.id} class="chip">
            {item.fileName}
          </li>
        ))}
        {stacked.map((item) => (
          <li key={item.id} class={`chip${off.has(item.id) ? ' off' : ''}`}>
            <label>
              <input type="checkbox" checked={!off.has(item.id)} aria-label={`${item.fileName} sounds`} onChange={() => switchOff(item)} />
              {item.fileName}
            </label>
            <button type="button" class="link" aria-label={`Take ${item.fileName} out of the stack`} onClick={() => setState({ ...state, stack: state.stack.filter((s) => s !== item.id), off: state.off.filter((o) => o !== item.id) })}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <form
        class="stack-save"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <input type="text" aria-label="Name this combination" placeholder="Name this combination" value={state.name} onInput={(event) => { setSaving(null); setState({ ...state, name: event.currentTarget.value }); }} />
        <button type="submit" disabled={state.name.trim() === '' || saving === 'saving'}>
          {state.savedId ? 'Save changes' : 'Save collection'}
        </button>
        {saving === 'saved' ? <span role="status">Saved</span> : null}
        {view.collectionError ? <span class="error-text" role="alert">{view.collectionError}</span> : null}
      </form>
    </div>
  );
}
