// The bridge operations of the batch check and the watch folder: the delivery folders inside a folder, a batch of
// checks against one spec, one look at a watched folder, and their stops.

import { Channel, invokerOf, type NoArgs } from './bridge';
import type { CheckEvent } from '../records/delivery_records';
import type { BatchItem, BatchOptions, BatchResult, WatchOptions, WatchTickResult } from '../records/receipt_records';

export type BatchEvent =
  | { type: 'delivery'; index: number; total: number; name: string }
  | { type: 'check'; event: CheckEvent }
  | { type: 'done'; index: number; item: BatchItem };

export interface BatchOperations {
  batchList(parent: string): Promise<string[]>;
  batchRun(folders: string[], options: BatchOptions, onEvent: Channel<BatchEvent>): Promise<BatchResult>;
  batchCancel(): Promise<null>;
  watchTick(options: WatchOptions, onEvent: Channel<BatchEvent>): Promise<WatchTickResult>;
  watchCancel(): Promise<null>;
}

export interface BatchCommands {
  batch_list: { args: { parent: string }; answer: string[] };
  batch_run: { args: { folders: string[]; options: BatchOptions; onEvent: Channel<BatchEvent> }; answer: BatchResult };
  batch_cancel: { args: NoArgs; answer: null };
  watch_tick: { args: { options: WatchOptions; onEvent: Channel<BatchEvent> }; answer: WatchTickResult };
  watch_cancel: { args: NoArgs; answer: null };
}

const invoke = invokerOf<BatchCommands>();

export function batchOperations(): BatchOperations {
  return {
    batchList: (parent) => invoke('batch_list', { parent }),
    batchRun: (folders, options, onEvent) => invoke('batch_run', { folders, options, onEvent }),
    batchCancel: () => invoke('batch_cancel'),
    watchTick: (options, onEvent) => invoke('watch_tick', { options, onEvent }),
    watchCancel: () => invoke('watch_cancel'),
  };
}
