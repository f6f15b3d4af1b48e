// The Metadata screen's table: one row per file with a text box per tag field, changed and doubtful cells marked,
// and the bulk edit of the selected files.

import { useId, useState } from 'preact/hooks';
import { countText } from '../../common/format';
import { FIELDS, cellProblem, fieldDef, isChanged, rowTitle, shownValue, wasText, type Edits, type FieldId, type FileTags } from './metadata';
import { allShownSelected, type FolderAction } from './metadata_state';

type Dispatch = (action: FolderAction) => void;

function Cell({ file, edits, id, dispatch }: { file: FileTags; edits: Edits; id: FieldId; dispatch: Dispatch }) {
  const value = shownValue(file, edits, id);
  const changed = isChanged(file, edits, id);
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
}

export function TagTable({ shown, edits, selected, focused, dispatch }: { shown: readonly FileTags[]; edits: Edits; selected: ReadonlySet<string>; focused: string | null; dispatch: Dispatch }) {
  const all = allShownSelected(shown, selected);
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
          {shown.map((file) => (
            <tr key={file.relPath} class={`${file.error ? 'locked' : ''}${focused === file.relPath ? ' focused' : ''}`} data-file={file.relPath}>
              <td>
                <input
                  type="checkbox"
                  aria-label={`Select ${file.relPath}`}
                  disabled={file.error !== null}
                  checked={selected.has(file.relPath)}
                  onChange={(event) => dispatch({ type: 'select', relPath: file.relPath, on: event.currentTarget.checked })}
                />
              </td>
              <td>
                <button type="button" class={`link meta-file${file.error ? ' error-text' : ''}`} title={rowTitle(file)} onClick={() => dispatch({ type: 'focus', relPath: file.relPath })}>
                  {file.relPath}
                </button>
              </td>
              {FIELDS.map((def) => (
                <Cell key={def.id} file={file} edits={edits} id={def.id} dispatch={dispatch} />
              ))}
            </tr>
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
