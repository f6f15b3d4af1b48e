// The bridge operations of the Metadata screen: reading a folder's tags, planning and running a write into
// copies or into the originals, stopping it, taking it back, the suggestions made by listening, the record of a
// track's confirmed details, the tag sheets brought in and exported, the delivery folder of tagged copies, and learning a catalogue's own tags.

import { Channel, invokerOf, type NoArgs } from './bridge';
import type { Column, CopiesUndone, FieldMapping, FileTags, MetaProgress, OriginalsRestored, TableFile, TagWritePlan, WriteAnswer, WriteRequest } from '../features/metadata/metadata';
import type { EmbedPreset, PackageAnswer, PackageRequest, SheetTemplate, TableImport } from '../features/metadata/metadata_sheet';
import type { LearnEvent, OwnTags } from '../features/metadata/own_tags';
import type { StyleFeedback, TagSuggestion } from '../features/metadata/track_details';

// A confirmation as `track_details_record` records it: per field, the values taken from suggestions and the ones
// the user typed.
export interface TrackConfirmation {
  track: string;
  how: 'confirmed' | 'acceptSure';
  accepted: Record<string, string[]>;
  typed: Record<string, string[]>;
}

// The titles of the folder dialogs of a write into copies and of a delivery folder.
export const COPIES_TITLE = 'Choose where to write the tagged copies';
export const PACKAGE_TITLE = 'Choose where to make the delivery folder';

export interface MetadataOperations {
  metaReadFolder(root: string): Promise<FileTags[]>;
  metaCanUndo(root: string): Promise<boolean>;
  metaPlan(root: string, request: WriteRequest): Promise<TagWritePlan>;
  metaRun(root: string, request: WriteRequest, onEvent: Channel<MetaProgress>): Promise<WriteAnswer>;
  metaCancel(): Promise<null>;
  metaUndoCopies(outDir: string): Promise<CopiesUndone>;
  metaUndoInPlace(root: string): Promise<OriginalsRestored>;
  metaSuggest(path: string): Promise<TagSuggestion[]>;
  trackDetailsRecord(record: TrackConfirmation): Promise<null>;
  recordStyleFeedback(feedback: StyleFeedback): Promise<null>;
  metaVornMapping(): Promise<FieldMapping>;
  // The sheet's CSV text; with a template, in its headers and rows.
  metaExportCsv(files: TableFile[], columns: Column[], template: SheetTemplate | null): Promise<string>;
  // The sheet's rows matched to the files; `columns` null the first time, to be worked out from its headers.
  metaImportCsv(path: string, files: TableFile[], columns: Column[] | null): Promise<TableImport>;
  metaPresets(): Promise<EmbedPreset[]>;
  metaPackage(root: string, request: PackageRequest, onEvent: Channel<MetaProgress>): Promise<PackageAnswer>;
  metaPackageUndo(folder: string): Promise<CopiesUndone>;
  // Why learning can't listen on this computer (no music model), or null when it can.
  metaLearnUnavailable(): Promise<string | null>;
  metaOwnTags(): Promise<OwnTags | null>;
  metaLearnTags(root: string, onEvent: Channel<LearnEvent>): Promise<OwnTags>;
  metaForgetTags(): Promise<null>;
}

export interface MetadataCommands {
  meta_read_folder: { args: { root: string }; answer: FileTags[] };
  meta_can_undo: { args: { root: string }; answer: boolean };
  meta_plan: { args: { root: string; request: WriteRequest }; answer: TagWritePlan };
  meta_run: { args: { root: string; request: WriteRequest; onEvent: Channel<MetaProgress> }; answer: WriteAnswer };
  meta_cancel: { args: NoArgs; answer: null };
  meta_undo_copies: { args: { outDir: string }; answer: CopiesUndone };
  meta_undo_in_place: { args: { root: string }; answer: OriginalsRestored };
  meta_suggest: { args: { path: string }; answer: TagSuggestion[] };
  track_details_record: { args: { record: TrackConfirmation }; answer: null };
  record_style_feedback: { args: { feedback: StyleFeedback }; answer: null };
  meta_vorn_mapping: { args: NoArgs; answer: FieldMapping };
  meta_export_csv: { args: { files: TableFile[]; columns: Column[]; template: SheetTemplate | null }; answer: string };
  meta_import_csv: { args: { path: string; files: TableFile[]; columns: Column[] | null }; answer: TableImport };
  meta_presets: { args: NoArgs; answer: EmbedPreset[] };
  meta_package: { args: { root: string; request: PackageRequest; onEvent: Channel<MetaProgress> }; answer: PackageAnswer };
  meta_package_undo: { args: { folder: string }; answer: CopiesUndone };
  meta_learn_unavailable: { args: NoArgs; answer: string | null };
  meta_own_tags: { args: NoArgs; answer: OwnTags | null };
  meta_learn_tags: { args: { root: string; onEvent: Channel<LearnEvent> }; answer: OwnTags };
  meta_forget_tags: { args: NoArgs; answer: null };
}

const invoke = invokerOf<MetadataCommands>();

export function metadataOperations(): MetadataOperations {
  return {
    metaReadFolder: (root) => invoke('meta_read_folder', { root }),
    metaCanUndo: (root) => invoke('meta_can_undo', { root }),
    metaPlan: (root, request) => invoke('meta_plan', { root, request }),
    metaRun: (root, request, onEvent) => invoke('meta_run', { root, request, onEvent }),
    metaCancel: () => invoke('meta_cancel'),
    metaUndoCopies: (outDir) => invoke('meta_undo_copies', { outDir }),
    metaUndoInPlace: (root) => invoke('meta_undo_in_place', { root }),
    metaSuggest: (path) => invoke('meta_suggest', { path }),
    trackDetailsRecord: (record) => invoke('track_details_record', { record }),
    recordStyleFeedback: (feedback) => invoke('record_style_feedback', { feedback }),
    metaVornMapping: () => invoke('meta_vorn_mapping'),
    metaExportCsv: (files, columns, template) => invoke('meta_export_csv', { files, columns, template }),
    metaImportCsv: (path, files, columns) => invoke('meta_import_csv', { path, files, columns }),
    metaPresets: () => invoke('meta_presets'),
    metaPackage: (root, request, onEvent) => invoke('meta_package', { root, request, onEvent }),
    metaPackageUndo: (folder) => invoke('meta_package_undo', { folder }),
    metaLearnUnavailable: () => invoke('meta_learn_unavailable'),
    metaOwnTags: () => invoke('meta_own_tags'),
    metaLearnTags: (root, onEvent) => invoke('meta_learn_tags', { root, onEvent }),
    metaForgetTags: () => invoke('meta_forget_tags'),
  };
}
