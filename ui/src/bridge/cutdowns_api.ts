// The bridge operations of the Cutdowns screen: the bar map and offered edits of a stems folder, an audition of
// one edit in one mix, another edit on request, a marked moment and the notes, the run that makes the cutdowns
// with its stop and its undo, and the screen's memory kept per stems folder.

import { Channel, invokerOf, type NoArgs } from './bridge';
import type {
  AnotherAnswer,
  AuditionAnswer,
  BarSegment,
  CutdownEvent,
  CutdownNote,
  CutdownRunAnswer,
  CutdownsUndone,
  EditId,
  MadeCutdown,
  MixId,
  NotesText,
  RememberedScreen,
  TrackMap,
} from '../records/cutdown_records';

// One length's settled edit, as `cutdown_audition` and `cutdown_run` take it.
export interface CutdownChoice {
  length: number;
  candidate?: number | null;
  segments?: BarSegment[] | null;
  pick?: EditId | null;
  edit?: EditId | null;
  chose: boolean;
}

export type AskChange = 'any' | 'start' | 'ending' | 'fewerJoins';

export interface CutdownAsk {
  length: number;
  change: AskChange;
  current: EditId;
  seen: EditId[];
  failed: EditId[];
}

export type SampleFormat = 'i16' | 'i24' | 'f32';

export interface CutdownOptions {
  choices: CutdownChoice[];
  mixTypes: MixId[];
  stems: boolean;
  fullLength: boolean;
  pattern: string | null;
  title: string | null;
  format: SampleFormat;
  tags: Record<string, string> | null;
}

export interface CutdownMarkRequest {
  folder: string;
  heard: MadeCutdown;
  mixType: MixId;
  time: number;
  word: string | null;
  atUnix: number | null;
}

export interface CutdownsOperations {
  cutdownPreview(folder: string, lengths: number[]): Promise<TrackMap>;
  cutdownAudition(folder: string, choice: CutdownChoice, mixType: MixId, stemsKey: string | null): Promise<AuditionAnswer>;
  cutdownAnother(folder: string, ask: CutdownAsk, mixType: MixId, stemsKey: string | null): Promise<AnotherAnswer>;
  cutdownMark(request: CutdownMarkRequest): Promise<CutdownNote[]>;
  cutdownNotes(folder: string): Promise<CutdownNote[]>;
  cutdownNotesText(): Promise<NotesText>;
  cutdownRun(
    folder: string,
    options: CutdownOptions,
    specPath: string | null,
    offsetMins: number,
    stemsKey: string | null,
    onEvent: Channel<CutdownEvent>,
  ): Promise<CutdownRunAnswer>;
  cutdownCancel(): Promise<null>;
  cutdownUndo(folder: string): Promise<CutdownsUndone>;
  cutdownStemsKey(folder: string): Promise<string>;
  cutdownMemoryLoad(folder: string): Promise<RememberedScreen | null>;
  cutdownMemorySave(folder: string, stemsKey: string, state: unknown): Promise<null>;
}

export interface CutdownsCommands {
  cutdown_preview: { args: { folder: string; lengths: number[] }; answer: TrackMap };
  cutdown_audition: { args: { folder: string; choice: CutdownChoice; mixType: MixId; stemsKey: string | null }; answer: AuditionAnswer };
  cutdown_another: { args: { folder: string; ask: CutdownAsk; mixType: MixId; stemsKey: string | null }; answer: AnotherAnswer };
  cutdown_mark: { args: { folder: string; heard: MadeCutdown; mixType: MixId; time: number; word: string | null; atUnix: number | null }; answer: CutdownNote[] };
  cutdown_notes: { args: { folder: string }; answer: CutdownNote[] };
  cutdown_notes_text: { args: NoArgs; answer: NotesText };
  cutdown_run: {
    args: {
      folder: string;
      options: CutdownOptions;
      destination: null;
      specPath: string | null;
      offsetMins: number;
      stemsKey: string | null;
      onEvent: Channel<CutdownEvent>;
    };
    answer: CutdownRunAnswer;
  };
  cutdown_cancel: { args: NoArgs; answer: null };
  cutdown_undo: { args: { folder: string }; answer: CutdownsUndone };
  cutdown_stems_key: { args: { folder: string }; answer: string };
  cutdown_memory_load: { args: { folder: string }; answer: RememberedScreen | null };
  cutdown_memory_save: { args: { folder: string; stemsKey: string; state: unknown }; answer: null };
}

const invoke = invokerOf<CutdownsCommands>();

export function cutdownsOperations(): CutdownsOperations {
  return {
    cutdownPreview: (folder, lengths) => invoke('cutdown_preview', { folder, lengths }),
    cutdownAudition: (folder, choice, mixType, stemsKey) => invoke('cutdown_audition', { folder, choice, mixType, stemsKey }),
    cutdownAnother: (folder, ask, mixType, stemsKey) => invoke('cutdown_another', { folder, ask, mixType, stemsKey }),
    cutdownMark: ({ folder, heard, mixType, time, word, atUnix }) => invoke('cutdown_mark', { folder, heard, mixType, time, word, atUnix }),
    cutdownNotes: (folder) => invoke('cutdown_notes', { folder }),
    cutdownNotesText: () => invoke('cutdown_notes_text'),
    cutdownRun: (folder, options, specPath, offsetMins, stemsKey, onEvent) =>
      invoke('cutdown_run', { folder, options, destination: null, specPath, offsetMins, stemsKey, onEvent }),
    cutdownCancel: () => invoke('cutdown_cancel'),
    cutdownUndo: (folder) => invoke('cutdown_undo', { folder }),
    cutdownStemsKey: (folder) => invoke('cutdown_stems_key', { folder }),
    cutdownMemoryLoad: (folder) => invoke('cutdown_memory_load', { folder }),
    cutdownMemorySave: (folder, stemsKey, state) => invoke('cutdown_memory_save', { folder, stemsKey, state }),
  };
}
