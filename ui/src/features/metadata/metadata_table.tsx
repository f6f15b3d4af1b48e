// The Metadata screen's table: one row per file with a text box per tag field, changed and doubtful cells marked,
// and the bulk edit of the selected files.

import { memo } from 'preact/compat';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { countText } from '../../common/format';
import { useViewHeight } from '../../common/hooks';
import { visibleRange } from '../../common/virtual_list';
import { FIELDS, cellProblem, fieldDef, ownValue, rowTitle, wasText, type Edits, type FieldId, type FileTags, type TagSet } from './metadata';
import { allShownSelected, type FolderAction } from './metadata_state';

type Dispatch = (action: FolderAction) => void;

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

// `row` is the row's place among the table's rows, the head's counted: a reader of a table drawn only in part is told
// where each row stands.
const TagRow = memo(function TagRow({ file, mine, selected, focused, row, dispatch }: { file: FileTags; mine: TagSet | undefined; selected: boolean; focused: boolean; row: number; dispatch: Dispatch }) {
  return (
    <tr class={`${file.error ? 'locked' : ''}${focused ? ' focused' : ''}`} data-file={file.relPath} aria-rowindex={row}>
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

// A folder of more files than this is drawn only near the part of the table in view, with spaces of the height of
// the rows left out above and below: a table of thousands of rows of twenty text boxes takes the page seconds to
// lay out, and the box shows a dozen. The row holding the keyboard's focus stays drawn wherever the table is
// scrolled, so typing in it or Tab from it goes on.
const DRAW_ALL_UP_TO = 150;
const ROW_PX = 33;

export function TagTable({ shown, edits, selected, focused, dispatch }: { shown: readonly FileTags[]; edits: Edits; selected: ReadonlySet<string>; focused: string | null; dispatch: Dispatch }) {
  const all = allShownSelected(shown, selected);
  const [wrap, viewHeight] = useViewHeight<HTMLDivElement>();
  const [scrollTop, setScrollTop] = useState(0);
  const [rowHeight, setRowHeight] = useState(ROW_PX);
  const [holding, setHolding] = useState<string | null>(null);
  const windowed = shown.length > DRAW_ALL_UP_TO;

  // The rows' own height once one is drawn, so the spaces stand for the rows they replace.
  useLayoutEffect(() => {
    const row = wrap.current?.querySelector<HTMLElement>('tbody tr[data-file]');
    if (windowed && row && row.offsetHeight > 0 && row.offsetHeight !== rowHeight) setRowHeight(row.offsetHeight);
  });

  // The row holding the focus and its neighbours are drawn at their own places wherever the window is, so typing goes
  // on in it and Tab and Shift+Tab reach the rows beside it.
  const keep = windowed && holding !== null ? shown.findIndex((file) => file.relPath === holding) : -1;
  const [first, last] = windowed ? visibleRange(shown.length, rowHeight, scrollTop, viewHeight) : [0, shown.length];
  const drawn = new Set<number>();
  for (let index = first; index < last; index += 1) drawn.add(index);
  if (keep >= 0) for (const index of [keep - 1, keep, keep + 1]) if (index >= 0 && index < shown.length) drawn.add(index);
  // Keys no file's path can have; each gap between drawn rows stands for the rows left out of it.
  const space = (key: string, rowsLeftOut: number) =>
    rowsLeftOut > 0 ? (
      <tr key={`\u0000${key}`} class="meta-space" aria-hidden="true" style={{ height: `${rowsLeftOut * rowHeight}px` }}>
        <td colSpan={FIELDS.length + 2} />
      </tr>
    ) : null;
  const body: preact.ComponentChildren[] = [];
  let previous = -1;
  let gaps = 0;
  for (const index of [...drawn].sort((a, b) => a - b)) {
    body.push(space(`gap ${gaps++}`, index - previous - 1));
    const file = shown[index] as FileTags;
    body.push(<TagRow key={file.relPath} file={file} mine={edits[file.relPath]} selected={selected.has(file.relPath)} focused={focused === file.relPath} row={index + 2} dispatch={dispatch} />);
    previous = index;
  }
  body.push(space('end', shown.length - previous - 1));

  // A row drawn again in another place loses the keyboard's focus as its node moves: the box that had it takes it
  // back, with the caret where it was.
  const typing = useRef<{ label: string; start: number | null; end: number | null } | null>(null);
  useEffect(() => {
    // A click anywhere outside the table is the user leaving the box, though no other element may take the focus.
    const left = (event: PointerEvent) => {
      if (!wrap.current?.contains(event.target as Node)) typing.current = null;
    };
    document.addEventListener('pointerdown', left, true);
    return () => document.removeEventListener('pointerdown', left, true);
  }, []);
  useLayoutEffect(() => {
    const box = typing.current;
    if (!box || (document.activeElement !== null && document.activeElement !== document.body)) return;
    const input = wrap.current?.querySelector<HTMLInputElement>(`input[aria-label="${CSS.escape(box.label)}"]`);
    if (!input) return;
    input.focus({ preventScroll: true });
    if (box.start !== null && input.type === 'text') input.setSelectionRange(box.start, box.end);
  });
  return (
    <div ref={wrap} class="meta-table-wrap" data-guide="metadata-table" onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}>
      <table class="meta-table" aria-label="Tags of each file" aria-rowcount={shown.length + 1}>
        <colgroup>
          <col style={{ width: '32px' }} />
          <col style={{ width: '240px' }} />
          {FIELDS.map((def) => (
            <col key={def.id} style={{ width: `${def.width}px` }} />
          ))}
        </colgroup>
        <thead>
          <tr aria-rowindex={1}>
            <th>
              <input type="checkbox" aria-label="Select every file shown" checked={all} onChange={(event) => dispatch({ type: 'selectAll', relPaths: shown.map((file) => file.relPath), on: event.currentTarget.checked })} />
            </th>
            <th>File</th>
            {FIELDS.map((def) => (
              <th key={def.id}>{def.label}</th>
            ))}
          </tr>
        </thead>
        <tbody
          onFocusIn={(event) => {
            const target = event.target as HTMLElement;
            setHolding(target.closest<HTMLElement>('tr[data-file]')?.dataset.file ?? null);
            typing.current = target instanceof HTMLInputElement ? { label: target.getAttribute('aria-label') ?? '', start: target.selectionStart, end: target.selectionEnd } : null;
          }}
          onFocusOut={(event) => {
            // Leaving for somewhere outside the table lets the box go; a blur from a moved node has nowhere to go.
            if (event.relatedTarget !== null) typing.current = null;
          }}
          onKeyUp={(event) => {
            const target = event.target as HTMLElement;
            if (target instanceof HTMLInputElement && typing.current) typing.current = { ...typing.current, start: target.selectionStart, end: target.selectionEnd };
          }}
        >
          {body}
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
