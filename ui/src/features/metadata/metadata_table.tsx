// The Metadata screen's table: one row per file with a text box per tag field, changed and doubtful cells marked,
// and the bulk edit of the selected files.

import { memo } from 'preact/compat';
import { useEffect, useId, useState } from 'preact/hooks';
import { countText } from '../../common/format';
import { FIELDS, cellProblem, fieldDef, ownValue, rowTitle, wasText, type Edits, type FieldId, type FileTags, type TagSet } from './metadata';
import { allShownSelected, type FolderAction } from './metadata_state';

type Dispatch = (action: FolderAction) => void;

// A folder of thousands of files is drawn a share of rows at a time, so the page answers while the rest come.
export const ROWS_AT_ONCE = 150;

// A row is drawn again only when its file, its own edits, its selection or its focus change, and a cell only when
// what it shows does: a keystroke, a write's progress or the folder read again after a write doesn't draw every
// cell of a large folder again. `edited` is the cell's edit, undefined when it has none.
type CellProps = { file: FileTags; edited: string | undefined; id: FieldId; dispatch: Dispatch };

function sameCell(before: CellProps, after: CellProps): boolean {
  return (
    before.edited === after.edited &&
    before.id === after.id &&
    before.dispatch === after.dispatch &&
    before.file.relPath === after.file.relPath &&
    before.file.error === after.file.error &&
    ownValue(before.file, before.id) === ownValue(after.file, after.id)
  );
}

const Cell = memo(function Cell({ file, edited, id, dispatch }: CellProps) {
  const value = edited ?? ownValue(file, id);
  const changed = edited !== undefined;
  const problem = cellProblem(id, value);
  const def = fieldDef(id);
  const problemId = useId();
  return (
    <td class={`meta-cell${changed ? ' changed' : ''}`}>
      <input
        type="text"
        aria-label={`${def.label} of ${file.relPath}`}
        placeholder={def.placeholder}
        value={value}
        disabled={file.error !== null}
        aria-invalid={problem !== null}
        aria-describedby={problem !== null ? problemId : undefined}
        title={problem ?? (changed ? wasText(file, id) : undefined)}
        onInput={(event) => dispatch({ type: 'edit', relPath: file.relPath, field: id, value: event.currentTarget.value })}
      />
      {problem !== null ? (
        <span id={problemId} class="meta-problem error-text">
          {problem}
        </span>
      ) : null}
    </td>
  );
}, sameCell);

const TagRow = memo(function TagRow({ file, mine, selected, focused, dispatch }: { file: FileTags; mine: TagSet | undefined; selected: boolean; focused: boolean; dispatch: Dispatch }) {
  return (
    <tr class={`${file.error ? 'locked' : ''}${focused ? ' focused' : ''}`} data-file={file.relPath}>
      <td>
        <input type="checkbox" aria-label={`Select ${file.relPath}`} disabled={file.error !== null} checked={selected} onChange={(event) => dispatch({ type: 'select', relPath: file.relPath, on: event.currentTarget.checked })} />
      </td>
      <td>
        <button type="button" class={`link meta-file${file.error ? ' error-text' : ''}`} title={rowTitle(file)} onClick={() => dispatch({ type: 'focus', relPath: file.relPath })}>
          {file.relPath}
        </button>
      </td>
      {FIELDS.map((def) => (
        <Cell key={def.id} file={file} edited={mine?.[def.id]} id={def.id} dispatch={dispatch} />
      ))}
    </tr>
  );
});

// How many of `count` rows are drawn: the first share at once, then a share more each frame until all are. A list
// that shrinks (a search) and grows again comes back a share at a time too.
export function useRowsDrawn(count: number): number {
  const [drawn, setDrawn] = useState(ROWS_AT_ONCE);
  useEffect(() => {
    if (drawn > Math.max(count, ROWS_AT_ONCE)) {
      setDrawn(Math.max(count, ROWS_AT_ONCE));
      return undefined;
    }
    if (drawn >= count) return undefined;
    const frame = requestAnimationFrame(() => setDrawn((now) => Math.min(count, now + ROWS_AT_ONCE)));
    return () => cancelAnimationFrame(frame);
  }, [drawn, count]);
  return Math.min(drawn, count);
}

export function TagTable({ shown, edits, selected, focused, dispatch }: { shown: readonly FileTags[]; edits: Edits; selected: ReadonlySet<string>; focused: string | null; dispatch: Dispatch }) {
  const all = allShownSelected(shown, selected);
  const drawn = useRowsDrawn(shown.length);
  return (
    <div class="meta-table-wrap" data-guide="metadata-table">
      <table class="meta-table" aria-label="Tags of each file">
        <colgroup>
          <col style={{ width: '32px' }} />
          <col style={{ width: '240px' }} />
          {FIELDS.map((def) => (
            <col key={def.id} style={{ width: `${def.width}px` }} />
          ))}
        </colgroup>
        <thead>
          <tr>
            <th>
              <input type="checkbox" aria-label="Select every file shown" checked={all} onChange={(event) => dispatch({ type: 'selectAll', relPaths: shown.map((file) => file.relPath), on: event.currentTarget.checked })} />
            </th>
            <th>File</th>
            {FIELDS.map((def) => (
              <th key={def.id}>{def.label}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {shown.slice(0, drawn).map((file) => (
            <TagRow key={file.relPath} file={file} mine={edits[file.relPath]} selected={selected.has(file.relPath)} focused={focused === file.relPath} dispatch={dispatch} />
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function BulkBar({ selected, dispatch }: { selected: ReadonlySet<string>; dispatch: Dispatch }) {
  const [id, setId] = useState<FieldId>('genre');
  const [value, setValue] = useState('');
  if (selected.size === 0) return null;
  const def = fieldDef(id);
  const files = countText(selected.size, 'file');
  return (
    <div class="meta-bulk button-row" role="group" aria-label="Bulk edit">
      <span>{`${files} selected`}</span>
      <select aria-label="Field" value={id} onChange={(event) => setId(event.currentTarget.value as FieldId)}>
        {FIELDS.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.label}
          </option>
        ))}
      </select>
      <input type="text" aria-label="Value" class="meta-bulk-value" placeholder={def.placeholder || 'Value'} value={value} onInput={(event) => setValue(event.currentTarget.value)} />
      <button type="button" onClick={() => dispatch({ type: 'bulk', field: id, value, how: { kind: 'set' } })}>
        {`Set for ${files}`}
      </button>
      {def.list ? (
        <button type="button" disabled={value.trim() === ''} onClick={() => dispatch({ type: 'bulk', field: id, value, how: { kind: 'add' } })}>
          Add to each
        </button>
      ) : null}
      <button type="button" class="link" onClick={() => dispatch({ type: 'clearSelection' })}>
        Clear selection
      </button>
    </div>
  );
}
