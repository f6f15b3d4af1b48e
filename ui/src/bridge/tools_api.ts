// The bridge operations of the panels that write beside the bounce: Send stems, Convert and the tidy of a folder
// in place (with its archive review).

import { Channel, invokerOf, type NoArgs } from './bridge';
import type { ConvertPlan, ConvertRequest, ConvertResult } from '../features/tools/convert';
import type { StemsEvent, StemsPlan, StemsRequest, StemsResult } from '../features/session/stems';
import type { ArchiveReview, TidyPlan, TidyRequest, TidyRunAnswer, TidyUndoAnswer } from '../features/session/tidy';

// Each file as it is converted, then the open folder's measuring of the converted files it goes on with.
export type ConvertEvent = { type: 'file'; done: number; total: number; name: string } | { type: 'measure'; done: number; total: number };

export interface ToolOperations {
  stemPresets(): Promise<unknown>;
  planStems(root: string, request: StemsRequest): Promise<StemsPlan>;
  runStems(root: string, request: StemsRequest, onEvent: Channel<StemsEvent>): Promise<StemsResult>;
  planConvert(root: string, request: ConvertRequest): Promise<ConvertPlan>;
  runConvert(root: string, request: ConvertRequest, onEvent: Channel<ConvertEvent>): Promise<ConvertResult>;
  planTidy(root: string, request: TidyRequest): Promise<TidyPlan>;
  runTidy(root: string, request: TidyRequest): Promise<TidyRunAnswer>;
  undoTidy(root: string): Promise<TidyUndoAnswer>;
  canUndoTidy(root: string): Promise<boolean>;
  reviewArchive(root: string): Promise<ArchiveReview>;
}

export interface ToolCommands {
  stem_presets: { args: NoArgs; answer: unknown };
  plan_stems: { args: { root: string; request: StemsRequest }; answer: StemsPlan };
  run_stems: { args: { root: string; request: StemsRequest; onEvent: Channel<StemsEvent> }; answer: StemsResult };
  plan_convert: { args: { root: string; request: ConvertRequest }; answer: ConvertPlan };
  run_convert: { args: { root: string; request: ConvertRequest; onEvent: Channel<ConvertEvent> }; answer: ConvertResult };
  plan_tidy: { args: { root: string; request: TidyRequest }; answer: TidyPlan };
  run_tidy: { args: { root: string; request: TidyRequest }; answer: TidyRunAnswer };
  undo_tidy: { args: { root: string }; answer: TidyUndoAnswer };
  can_undo_tidy: { args: { root: string }; answer: boolean };
  review_archive: { args: { root: string }; answer: ArchiveReview };
}

const invoke = invokerOf<ToolCommands>();

export function toolOperations(): ToolOperations {
  return {
    stemPresets: () => invoke('stem_presets'),
    planStems: (root, request) => invoke('plan_stems', { root, request }),
    runStems: (root, request, onEvent) => invoke('run_stems', { root, request, onEvent }),
    planConvert: (root, request) => invoke('plan_convert', { root, request }),
    runConvert: (root, request, onEvent) => invoke('run_convert', { root, request, onEvent }),
    planTidy: (root, request) => invoke('plan_tidy', { root, request }),
    runTidy: (root, request) => invoke('run_tidy', { root, request }),
    undoTidy: (root) => invoke('undo_tidy', { root }),
    canUndoTidy: (root) => invoke('can_undo_tidy', { root }),
    reviewArchive: (root) => invoke('review_archive', { root }),
  };
}
