// The Metadata screen's state: the open folder with its files, edits, selection and focused file; and the card
// that writes the tags, which moves idle → planned → running → done and back.

import { bulkEdit, setCell, type BulkEdit, type Edits, type FieldId, type FileTags, type MetaProgress, type TagWritePlan, type WriteAnswer, type WriteTarget } from './metadata';

export interface MetaFolder {
  root: string | null;
  reading: boolean;
  files: FileTags[];
  edits: Edits;
  selected: ReadonlySet<string>;
  // The file whose track details show, by its relative path.
  focused: string | null;
  canUndo: boolean;
  error: string | null;
}

export type FolderAction =
  | { type: 'opening'; root: string }
  | { type: 'read'; root: string; files: FileTags[]; edits: Edits; canUndo: boolean }
  | { type: 'readFailed'; root: string; error: string }
  | { type: 'edit'; relPath: string; field: FieldId; value: string }
  | { type: 'bulk'; field: FieldId; value: string; how: BulkEdit }
  | { type: 'discard' }
  | { type: 'setEdits'; edits: Edits }
  | { type: 'select'; relPath: string; on: boolean }
  | { type: 'selectAll'; relPaths: readonly string[]; on: boolean }
  | { type: 'clearSelection' }
  | { type: 'focus'; relPath: string | null }
  | { type: 'canUndo'; on: boolean }
  | { type: 'error'; error: string | null };

export function emptyFolder(): MetaFolder {
  return { root: null, reading: false, files: [], edits: {}, selected: new Set(), focused: null, canUndo: false, error: null };
}

export function folderReduce(state: MetaFolder, action: FolderAction): MetaFolder {
  switch (action.type) {
    case 'opening':
      return { ...emptyFolder(), root: action.root, reading: true };
    case 'read':
      // An answer for a folder that is no longer the open one is dropped.
      if (action.root !== state.root) return state;
      return { ...state, reading: false, files: action.files, edits: action.edits, canUndo: action.canUndo };
    case 'readFailed':
      if (action.root !== state.root) return state;
      return { ...state, reading: false, error: action.error };
    case 'edit': {
      const file = state.files.find((entry) => entry.relPath === action.relPath);
      if (!file || file.error) return state;
      return { ...state, edits: setCell(state.edits, file, action.field, action.value) };
    }
    case 'bulk':
      return { ...state, edits: bulkEdit(state.edits, state.files, state.selected, action.field, action.value, action.how) };
    case 'discard':
      return { ...state, edits: {} };
    case 'setEdits':
      return { ...state, edits: action.edits };
    case 'select': {
      const file = state.files.find((entry) => entry.relPath === action.relPath);
      if (!file || file.error) return state;
      const selected = new Set(state.selected);
      if (action.on) selected.add(action.relPath);
      else selected.delete(action.relPath);
      return { ...state, selected };
    }
    case 'selectAll': {
      const readable = new Set(state.files.filter((file) => !file.error).map((file) => file.relPath));
      const selected = new Set(state.selected);
      for (const relPath of action.relPaths) {
        if (!readable.has(relPath)) continue;
        if (action.on) selected.add(relPath);
        else selected.delete(relPath);
      }
      return { ...state, selected };
    }
    case 'clearSelection':
      return { ...state, selected: new Set() };
    case 'focus':
      return { ...state, focused: action.relPath };
    case 'canUndo':
      return { ...state, canUndo: action.on };
    case 'error':
      return { ...state, error: action.error };
  }
}

// The header box is ticked when every readable shown file is selected.
export function allShownSelected(shown: readonly FileTags[], selected: ReadonlySet<string>): boolean {
  const readable = shown.filter((file) => !file.error);
  return readable.length > 0 && readable.every((file) => selected.has(file.relPath));
}

export type WriteCard =
  | { kind: 'idle'; note: string | null }
  | { kind: 'planned'; target: WriteTarget; plan: TagWritePlan; agreed: boolean }
  | { kind: 'running'; target: WriteTarget; progress: MetaProgress }
  | { kind: 'done'; target: WriteTarget; answer: WriteAnswer; undone: string | null };

export type WriteAction =
  | { type: 'note'; note: string | null }
  | { type: 'planned'; target: WriteTarget; plan: TagWritePlan }
  | { type: 'agree'; on: boolean }
  | { type: 'running'; total: number }
  | { type: 'progress'; progress: MetaProgress }
  | { type: 'done'; answer: WriteAnswer }
  | { type: 'failed' }
  | { type: 'undone'; text: string }
  | { type: 'back' };

export function writeReduce(card: WriteCard, action: WriteAction): WriteCard {
  switch (action.type) {
    case 'note':
      return { kind: 'idle', note: action.note };
    case 'planned':
      return { kind: 'planned', target: action.target, plan: action.plan, agreed: false };
    case 'agree':
      return card.kind === 'planned' ? { ...card, agreed: action.on } : card;
    case 'running':
      return card.kind === 'planned' ? { kind: 'running', target: card.target, progress: { done: 0, total: action.total, name: '' } } : card;
    case 'progress':
      return card.kind === 'running' ? { ...card, progress: action.progress } : card;
    case 'done':
      return card.kind === 'running' ? { kind: 'done', target: card.target, answer: action.answer, undone: null } : card;
    case 'failed':
      return { kind: 'idle', note: null };
    case 'undone':
      return card.kind === 'done' ? { ...card, undone: action.text } : card;
    case 'back':
      return { kind: 'idle', note: null };
  }
}

// Writing into the originals needs the box ticked; either way there must be something to write.
export function canWrite(card: WriteCard): boolean {
  if (card.kind !== 'planned' || card.plan.writes === 0) return false;
  return card.target.kind === 'copies' || card.agreed;
}
