// The sheet tools of the Metadata screen: "Import CSV…" with the card that shows what each column goes into and
// brings the values into the table, the layouts saved under a platform's name, "Export CSV…" in the chosen layout,
// and the delivery folder, whose sheet takes that layout too.

import { useRef, useState } from 'preact/hooks';
import { askPaths, type PathRequest } from '../../bridge/api';
import type { Bridge } from '../../bridge/api';
import { savedAsText, lastPart } from '../../common/format';
import { useModel } from '../../common/hooks';
import { tableFiles, type Column, type Edits, type FileTags } from './metadata';
import {
  PLATFORM_NAMES,
  TARGET_CHOICES,
  bringIn,
  broughtInText,
  columnExample,
  columnTitle,
  exportName,
  layoutFrom,
  layoutValue,
  matchedRows,
  matchedText,
  platformHintShown,
  readLayouts,
  saveLayout,
  targetFrom,
  targetValue,
  type ExportLayout,
  type SheetTemplate,
  type TableImport,
} from './metadata_sheet';
import type { FolderAction } from './metadata_state';
import { PackageCard } from './metadata_package';

export const SHEET_PICKER: PathRequest = { title: 'Choose a metadata spreadsheet (CSV)', choose: 'file', filter: { name: 'CSV', extensions: ['csv', 'txt', 'tsv'] } };

export interface SheetToolsProps {
  bridge: Bridge;
  root: string;
  files: readonly FileTags[];
  edits: Edits;
  dispatch: (action: FolderAction) => void;
  vornLayout: Column[] | null;
  onError: (failure: unknown) => void;
}

export function SheetTools({ bridge, root, files, edits, dispatch, vornLayout, onError }: SheetToolsProps) {
  const model = useModel();
  const [preview, setPreview] = useState<{ path: string; answer: TableImport } | null>(null);
  const [onlyEmpty, setOnlyEmpty] = useState(false);
  const [layoutName, setLayoutName] = useState('');
  const [layouts, setLayouts] = useState(() => model.readStored(readLayouts));
  // The sheet brought in last, which an export in its layout follows.
  const [sheet, setSheet] = useState<{ path: string; columns: Column[]; template: SheetTemplate } | null>(null);
  const [layout, setLayout] = useState<ExportLayout>({ kind: 'vorn' });
  const [status, setStatus] = useState<string | null>(null);
  // A column sent elsewhere is answered by the program: until then the preview is the old one, so Bring and Save
  // layout wait, and an answer that comes after a Cancel or a newer change is for a preview no longer shown.
  const [retargeting, setRetargeting] = useState(false);
  const asked = useRef(0);
  const sheetFiles = () => tableFiles(files, edits);

  // A preview shown or dropped leaves any column change still asked about without a preview to answer.
  const showPreview = (next: { path: string; answer: TableImport } | null) => {
    asked.current += 1;
    setRetargeting(false);
    setPreview(next);
  };

  const importSheet = async () => {
    try {
      const path = (await askPaths(SHEET_PICKER))?.[0];
      if (!path) return;
      setStatus(null);
      showPreview({ path, answer: await bridge.metaImportCsv(path, sheetFiles(), null) });
    } catch (failure) {
      onError(failure);
    }
  };

  const retarget = async (index: number, value: string) => {
    if (!preview) return;
    const columns = preview.answer.columns.map((column, at) => (at === index ? { ...column, target: targetFrom(value) } : column));
    const ask = ++asked.current;
    setRetargeting(true);
    try {
      const answer = await bridge.metaImportCsv(preview.path, sheetFiles(), columns);
      if (ask === asked.current) showPreview({ path: preview.path, answer });
    } catch (failure) {
      if (ask !== asked.current) return;
      setRetargeting(false);
      onError(failure);
    }
  };

  const bring = () => {
    if (!preview) return;
    const result = bringIn(edits, files, preview.answer, onlyEmpty);
    dispatch({ type: 'setEdits', edits: result.edits });
    setSheet({ path: preview.path, columns: preview.answer.columns, template: preview.answer.template });
    setLayout({ kind: 'sheet' });
    showPreview(null);
    setStatus(broughtInText(result.values, result.files));
  };

  const save = () => {
    const name = layoutName.trim();
    if (!preview || name === '') return;
    let next = layouts;
    model.writeStored((store) => {
      next = saveLayout(store, name, preview.answer.columns);
    });
    setLayouts(next);
    setLayout({ kind: 'saved', name });
    setStatus(`Layout saved as ${name}.`);
  };

  // The columns (and the sheet to follow, for an imported one) of the layout chosen for exports.
  const chosen: { columns: Column[] | null; template: SheetTemplate | null } =
    layout.kind === 'sheet' && sheet
      ? { columns: sheet.columns, template: sheet.template }
      : layout.kind === 'saved'
        ? { columns: layouts.find((entry) => entry.name === layout.name)?.columns ?? null, template: null }
        : { columns: vornLayout, template: null };

  const exportSheet = async () => {
    if (!chosen.columns) return;
    setStatus(null);
    try {
      const csv = await bridge.metaExportCsv(sheetFiles(), chosen.columns, chosen.template);
      const saved = await bridge.exportText(exportName(root, layout, sheet?.path ?? null), csv);
      if (saved) setStatus(savedAsText('the sheet', saved));
    } catch (failure) {
      onError(failure);
    }
  };

  const matched = preview ? matchedRows(preview.answer).length : 0;
  return (
    <>
      <div class="meta-sheet button-row">
        <button type="button" disabled={files.length === 0} onClick={() => void importSheet()}>
          Import CSV…
        </button>
        <select aria-label="CSV layout" value={layoutValue(layout)} onChange={(event) => setLayout(layoutFrom(event.currentTarget.value))}>
          <option value="vorn">Vorn layout (every field)</option>
          {sheet ? <option value="sheet">{`Same columns as ${lastPart(sheet.path)}`}</option> : null}
          {layouts.map((entry) => (
            <option key={entry.name} value={layoutValue({ kind: 'saved', name: entry.name })}>{`${entry.name} layout`}</option>
          ))}
        </select>
        <button type="button" disabled={files.length === 0 || !chosen.columns} onClick={() => void exportSheet()}>
          Export CSV…
        </button>
        {status ? <span role="status">{status}</span> : null}
      </div>
      {platformHintShown(layouts) ? (
        <p class="quiet">
          For DISCO, Synchtank, Source Audio or Harvest Media: export a CSV from the platform, Import it here and save its layout. Exports then keep the platform’s exact columns and IDs.
        </p>
      ) : null}
      {preview ? (
        <section class="meta-card" aria-label={`Bring in ${lastPart(preview.path)}`}>
          <h3>{`Bring in ${lastPart(preview.path)}`}</h3>
          <p>{matchedText(preview.answer)}</p>
          {preview.answer.notes.map((note) => (
            <p key={note} class="quiet">
              {note}
            </p>
          ))}
          <table class="plan-files" aria-label="Columns of the sheet">
            <thead>
              <tr>
                <th>Column in the file</th>
                <th>Example</th>
                <th>Goes into</th>
              </tr>
            </thead>
            <tbody>
              {preview.answer.columns.map((column, index) => (
                <tr key={`${column.header}-${index}`}>
                  <td>{columnTitle(column, index)}</td>
                  <td class="quiet">{columnExample(preview.answer.template, index)}</td>
                  <td>
                    <select aria-label={`${columnTitle(column, index)} goes into`} value={targetValue(column.target)} onChange={(event) => void retarget(index, event.currentTarget.value)}>
                      {TARGET_CHOICES.map((choice) => (
                        <option key={choice.value} value={choice.value}>
                          {choice.label}
                        </option>
                      ))}
                    </select>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <label>
            <input type="checkbox" checked={onlyEmpty} onChange={(event) => setOnlyEmpty(event.currentTarget.checked)} /> Only fill empty cells (keep what’s already in the table)
          </label>
          <div class="button-row">
            <button type="button" class="primary" disabled={matched === 0 || retargeting} onClick={bring}>
              Bring into the table
            </button>
            <input type="text" class="meta-layout-name" list="meta-platforms" aria-label="Layout name" placeholder="Save layout as… (e.g. DISCO)" value={layoutName} onInput={(event) => setLayoutName(event.currentTarget.value)} />
            <datalist id="meta-platforms">
              {PLATFORM_NAMES.map((name) => (
                <option key={name} value={name} />
              ))}
            </datalist>
            <button type="button" disabled={layoutName.trim() === '' || retargeting} onClick={save}>
              Save layout
            </button>
            <button type="button" onClick={() => showPreview(null)}>
              Cancel
            </button>
          </div>
          {layouts.length > 0 ? <p class="quiet">{`Saved layouts: ${layouts.map((entry) => entry.name).join(', ')}.`}</p> : null}
        </section>
      ) : null}
      <PackageCard bridge={bridge} root={root} files={files} edits={edits} columns={chosen.columns} template={chosen.template} />
    </>
  );
}
