// The bridge operations of the Samples and Library screens: the streamed sample scan and its copies, the organise
// plan, run and undo (a copy or in place), the saved collections, and the library's index of
// every scanned sound. Stopping a scan is the app's `cancel_scan`; stopping a copy is Deliver's `cancel_build`.

import { Channel, invokerOf, type NoArgs } from './bridge';
import type { LibraryEntry } from '../common/favourites';
import type { TidyRunAnswer, TidyUndoAnswer } from '../features/session/tidy';
import type {
  Collection,
  CollectionSound,
  CopyResult,
  OrganiseEvent,
  OrganisePlan,
  OrganiseRequest,
  RemovedCopy,
  SampleDuplicateGroup,
  SampleScanEvent,
  SampleScanSummary,
} from '../records/sample_records';

export type OrganiseOutcome = { type: 'copy'; result: CopyResult } | { type: 'inPlace'; result: TidyRunAnswer };

export interface SamplesOperations {
  scanSamples(root: string, onEvent: Channel<SampleScanEvent>): Promise<SampleScanSummary>;
  sampleDuplicates(root: string): Promise<SampleDuplicateGroup[]>;
  planOrganise(root: string, request: OrganiseRequest): Promise<OrganisePlan>;
  runOrganise(root: string, request: OrganiseRequest, onEvent: Channel<OrganiseEvent>): Promise<OrganiseOutcome>;
  undoOrganise(root: string): Promise<TidyUndoAnswer>;
  undoOrganiseCopy(outDir: string): Promise<RemovedCopy>;
  collectionsList(): Promise<Collection[]>;
  collectionSave(id: string | null, name: string, sounds: CollectionSound[]): Promise<Collection[]>;
  collectionRemove(id: string): Promise<Collection[]>;
  libraryIndex(): Promise<LibraryEntry[]>;
}

export interface SamplesCommands {
  scan_samples: { args: { root: string; onEvent: Channel<SampleScanEvent> }; answer: SampleScanSummary };
  sample_duplicates: { args: { root: string }; answer: SampleDuplicateGroup[] };
  plan_organise: { args: { root: string; request: OrganiseRequest }; answer: OrganisePlan };
  run_organise: { args: { root: string; request: OrganiseRequest; onEvent: Channel<OrganiseEvent> }; answer: OrganiseOutcome };
  undo_organise: { args: { root: string }; answer: TidyUndoAnswer };
  undo_organise_copy: { args: { outDir: string }; answer: RemovedCopy };
  collections_list: { args: NoArgs; answer: Collection[] };
  collection_save: { args: { id: string | null; name: string; sounds: CollectionSound[] }; answer: Collection[] };
  collection_remove: { args: { id: string }; answer: Collection[] };
  library_index: { args: NoArgs; answer: LibraryEntry[] };
}

const invoke = invokerOf<SamplesCommands>();

export function samplesOperations(): SamplesOperations {
  return {
    scanSamples: (root, onEvent) => invoke('scan_samples', { root, onEvent }),
    sampleDuplicates: (root) => invoke('sample_duplicates', { root }),
    planOrganise: (root, request) => invoke('plan_organise', { root, request }),
    runOrganise: (root, request, onEvent) => invoke('run_organise', { root, request, onEvent }),
    undoOrganise: (root) => invoke('undo_organise', { root }),
    undoOrganiseCopy: (outDir) => invoke('undo_organise_copy', { outDir }),
    collectionsList: () => invoke('collections_list'),
    collectionSave: (id, name, sounds) => invoke('collection_save', { id, name, sounds }),
    collectionRemove: (id) => invoke('collection_remove', { id }),
    libraryIndex: () => invoke('library_index'),
  };
}
