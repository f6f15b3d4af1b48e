// The bridge operations of the Deliver screen: the bounce (plan, run, stop, undo), opening and showing its files,
// sharing the folder, Pro Tools and the DAW report, and the two pickers it needs.

import { askPaths, type PathRequest } from './paths';
import { Channel, invokerOf, type NoArgs } from './bridge';
import type { BuildOutcome, BuildPlan, BuildRequest, DawId } from '../features/session/deliver';
import { dawTarget } from '../features/session/deliver';

export type BuildEvent =
  | { type: 'started'; total: number }
  | { type: 'file'; done: number; total: number; name: string }
  | { type: 'finishing' };

export interface UndoAnswer {
  removed: number;
  folderKept: boolean;
  // One sentence per file the build wrote that stays, and why.
  left: string[];
}

export interface ProToolsConnection {
  connected: boolean;
  tier: string | null;
  // The session open in Pro Tools, which a build would refuse to work beside.
  openSession: string | null;
  message: string;
  version: string | null;
}

export interface ProToolsEvent {
  done: number | null;
  total: number | null;
  what: string;
}

export interface ProToolsSession {
  version: string;
  sessionPath: string;
  tracks: number;
  notes: string[];
}

export interface DawReport {
  daw: string;
  dawVersion: string;
  route: string;
  ok: boolean;
  note: string;
}

// The kinds of job that Stop for builds tells apart in the program. Each Stop names its own, so that it leaves the
// other jobs of the family that run at the same time (a zip's Stop leaves a Pro Tools build running).
export type BuildJob = 'build' | 'zip' | 'proTools' | 'proToolsTest' | 'stems' | 'convert' | 'organise';

export interface DeliverOperations {
  defaultDestination(root: string, fromZip: boolean): Promise<string>;
  planBuild(root: string, request: BuildRequest): Promise<BuildPlan>;
  runBuild(root: string, request: BuildRequest, onEvent: Channel<BuildEvent>): Promise<BuildOutcome>;
  // Without a job, every job of the family stops: the Stop offered when the program is busy with a job this page
  // didn't start.
  cancelBuild(job?: BuildJob): Promise<null>;
  undoBuild(outDir: string): Promise<UndoAnswer>;
  openFile(path: string): Promise<null>;
  reveal(path: string): Promise<null>;
  zipSession(outDir: string, onProgress: (done: number, total: number) => void): Promise<string>;
  shareByMail(path: string): Promise<null>;
  copyFileToClipboard(path: string): Promise<null>;
  ptTestConnection(): Promise<ProToolsConnection>;
  ptBuildSession(outDir: string, onEvent: Channel<ProToolsEvent>): Promise<ProToolsSession>;
  dawReport(report: DawReport): Promise<boolean>;
  // A folder to write into; the dialog says what goes there, a new session when no title is given.
  pickDestination(title?: string): Promise<string | null>;
  pickTemplate(daw: DawId): Promise<string | null>;
}

export const DESTINATION_PICKER: PathRequest = { title: 'Choose where to save the session', choose: 'folder' };

// The picker of a DAW's session template; null for a DAW that takes none.
export function templatePicker(daw: DawId): PathRequest | null {
  const kind = dawTarget(daw).template;
  if (!kind) return null;
  return { title: `Choose your ${kind.name} template`, choose: 'file', filter: { name: `${kind.name} template`, extensions: kind.extensions } };
}

async function pickOne(request: PathRequest | null): Promise<string | null> {
  if (!request) return null;
  return (await askPaths(request))?.[0] ?? null;
}

export const deliverPickers = {
  pickDestination: (title?: string) => pickOne(title ? { ...DESTINATION_PICKER, title } : DESTINATION_PICKER),
  pickTemplate: (daw: DawId) => pickOne(templatePicker(daw)),
};

export interface DeliverCommands {
  default_destination: { args: { root: string; fromZip: boolean }; answer: string };
  plan_build: { args: { root: string; request: BuildRequest }; answer: BuildPlan };
  run_build: { args: { root: string; request: BuildRequest; onEvent: Channel<BuildEvent> }; answer: BuildOutcome };
  cancel_build: { args: { job?: BuildJob }; answer: null };
  undo_build: { args: { outDir: string }; answer: UndoAnswer };
  open_file: { args: { path: string }; answer: null };
  reveal: { args: { path: string }; answer: null };
  zip_session: { args: { outDir: string; onProgress: Channel<{ done: number; total: number }> }; answer: string };
  share_by_mail: { args: { path: string }; answer: null };
  copy_file_to_clipboard: { args: { path: string }; answer: null };
  pt_test_connection: { args: NoArgs; answer: ProToolsConnection };
  pt_build_session: { args: { outDir: string; template: string | null; onEvent: Channel<ProToolsEvent> }; answer: ProToolsSession };
  daw_report: { args: { report: DawReport }; answer: boolean };
}

const invoke = invokerOf<DeliverCommands>();

export function deliverOperations(): DeliverOperations {
  return {
    defaultDestination: (root, fromZip) => invoke('default_destination', { root, fromZip }),
    planBuild: (root, request) => invoke('plan_build', { root, request }),
    runBuild: (root, request, onEvent) => invoke('run_build', { root, request, onEvent }),
    cancelBuild: (job) => invoke('cancel_build', job === undefined ? {} : { job }),
    undoBuild: (outDir) => invoke('undo_build', { outDir }),
    openFile: (path) => invoke('open_file', { path }),
    reveal: (path) => invoke('reveal', { path }),
    zipSession: (outDir, onProgress) =>
      invoke('zip_session', { outDir, onProgress: new Channel<{ done: number; total: number }>((message) => onProgress(message.done, message.total)) }),
    shareByMail: (path) => invoke('share_by_mail', { path }),
    copyFileToClipboard: (path) => invoke('copy_file_to_clipboard', { path }),
    ptTestConnection: () => invoke('pt_test_connection'),
    ptBuildSession: (outDir, onEvent) => invoke('pt_build_session', { outDir, template: null, onEvent }),
    dawReport: (report) => invoke('daw_report', { report }),
    ...deliverPickers,
  };
}
