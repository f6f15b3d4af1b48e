// The work a screen holds for the session: the Delivery screen's spec, folder and report, its batch check, the
// Check a spec screen's check, the Make it pass panels, the Metadata screen's open folder with its edits, write card
// and learning, and each folder's session bounce, stems sent and conversion with what their forms were told. It lives in the page's model rather
// than in the screens, so that going to another screen and back shows the same work, and a call still running when
// the screen is left lands here all the same. What of it is not saved yet is said in words, for the question asked
// before it goes.

import { countText } from '../common/format';
import { Store } from '../common/store';
import { initialBatchCheck, reduceBatchCheck, type BatchCheckAction, type BatchCheckState } from '../features/delivery/batch_check';
import { initialGiven, reduceGiven, type GivenAction, type GivenState } from '../features/delivery/given';
import type { FixAction, FixPanelState } from '../features/delivery/make_it_pass';
import { deliveryReducer, initialDeliveryState, type DeliveryAction, type DeliveryState } from '../features/delivery/delivery_state';
import type { PlanThenRun } from '../common/plan_then_run';
import type { BouncePhase, BuildPlan } from '../features/session/deliver';
import type { StemsPlan, StemsRun } from '../features/session/stems';
import type { ConvertPlan, ConvertRun } from '../features/tools/convert';
import type { LearnRun, OwnTags } from '../features/metadata/own_tags';
import { emptyFolder, folderReduce, writeReduce, type FolderAction, type MetaFolder, type WriteAction, type WriteCard } from '../features/metadata/metadata_state';

// One piece of kept state with its reducer; screens draw from `state` and change it only through `dispatch`.
export class Kept<S, A> {
  readonly store: Store<S>;
  readonly #reduce: (state: S, action: A) => S;

  constructor(reduce: (state: S, action: A) => S, initial: S) {
    this.#reduce = reduce;
    this.store = new Store(initial);
  }

  get state(): S {
    return this.store.get();
  }

  // An action that leaves the state as it was tells no one.
  readonly dispatch = (action: A): void => {
    this.store.set((state) => this.#reduce(state, action));
  };

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }
}

export type DeliveryMode = 'one' | 'batch' | 'watch';

// What the Metadata screen shows of its folder besides the folder itself.
export interface MetaView {
  search: string;
  // The folder the screen last opened on its own (the scanned one, or the one another screen asked about), so that
  // coming back opens it only when it has changed.
  followed: string | null;
}

// One folder's session bounce: its plan, its run with its progress and its result (with the Undo), and whether Stop
// was pressed during the run, so that no further DAW is started.
export interface KeptBounce {
  flow: PlanThenRun<BuildPlan, BouncePhase>;
  stopAsked: { current: boolean };
}

// The Metadata screen's learning: what was learnt, the run with its progress and its Stop, its failure, and the
// note of a run stopped from the card.
export interface LearnView {
  own: OwnTags | null;
  run: LearnRun | null;
  error: string | null;
  note: string | null;
}

export interface ScreenKeep {
  delivery: Kept<DeliveryState, DeliveryAction>;
  deliveryMode: Kept<DeliveryMode | null, DeliveryMode>;
  // The batch check's folders, its run with its progress and Stop, and its summary: a long check is left running.
  batchCheck: Kept<BatchCheckState, BatchCheckAction>;
  // The Check a spec screen's spec, receipt, folder and check, with its progress and its Stop.
  given: Kept<GivenState, GivenAction>;
  // Each Make it pass panel's form, run and fixed copy (with its Undo), by the panel's own key.
  fixPanels: Map<string, Kept<FixPanelState, FixAction>>;
  metaFolder: Kept<MetaFolder, FolderAction>;
  metaCard: Kept<WriteCard, WriteAction>;
  metaView: Kept<MetaView, Partial<MetaView>>;
  metaLearn: Kept<LearnView, Partial<LearnView>>;
  // By the folder's path.
  bounce: Map<string, KeptBounce>;
  // The Send stems panel's plan, its run and its result (with the Undo), by the folder's path.
  stems: Map<string, PlanThenRun<StemsPlan, StemsRun>>;
  // The Convert screen's plan, its run and its result, by the folder's path.
  convert: Map<string, PlanThenRun<ConvertPlan, ConvertRun>>;
  // What Deliver, Send stems and Convert were told for each folder (names, destinations, choices, notes), by the
  // screen and the folder.
  forms: Map<string, unknown>;
}

export function newScreenKeep(): ScreenKeep {
  return {
    delivery: new Kept(deliveryReducer, initialDeliveryState()),
    deliveryMode: new Kept<DeliveryMode | null, DeliveryMode>((_mode, next) => next, null),
    batchCheck: new Kept(reduceBatchCheck, initialBatchCheck()),
    given: new Kept(reduceGiven, initialGiven()),
    fixPanels: new Map(),
    metaFolder: new Kept(folderReduce, emptyFolder()),
    metaCard: new Kept(writeReduce, { kind: 'idle', note: null }),
    metaView: new Kept<MetaView, Partial<MetaView>>((view, change) => ({ ...view, ...change }), { search: '', followed: null }),
    metaLearn: new Kept<LearnView, Partial<LearnView>>((view, change) => ({ ...view, ...change }), { own: null, run: null, error: null, note: null }),
    bounce: new Map(),
    stems: new Map(),
    convert: new Map(),
    forms: new Map(),
  };
}

// "tag changes to 2 files": the open folder's edits that no file holds yet; null when there are none.
export function unsavedTagsText(folder: MetaFolder): string | null {
  const files = Object.keys(folder.edits).length;
  return files > 0 ? `tag changes to ${countText(files, 'file')}` : null;
}

// Everything kept that would be lost with the page, in words; empty when nothing would.
export function unsavedWork(keep: ScreenKeep): string[] {
  const work: string[] = [];
  if (keep.delivery.state.changed) work.push('the edited delivery spec');
  const tags = unsavedTagsText(keep.metaFolder.state);
  if (tags) work.push(tags);
  return work;
}
