// The audit trail block: what Vorn did on this computer, asked again whenever the dates, the view or the folder
// change (an answer to a query since replaced is dropped), the latest five shown, and the trail exported.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { clockChanges, offsetMins } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { AUDIT_FOLDER_PICKER, auditExportPicker } from '../../bridge/settings_api';
import type { Settings } from '../../app/settings';
import { useModel } from '../../common/hooks';
import type { AuditEntry, Branding } from '../../records/settings_records';
import { AUDIT_VIEWS, auditLabel, auditQuery, auditStatusText, entryWhenText, exportedText, latestEntries, type AuditFilter, type AuditView } from './audit';
import { Block, SaidLine, saidError, saidOk, type Said } from './settings_parts';

export function AuditBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  const bridge = model.bridge;
  const [filter, setFilter] = useState<AuditFilter>({ from: '', to: '', view: 'all', folder: null });
  const [entries, setEntries] = useState<AuditEntry[] | null>(null);
  const [said, setSaid] = useState<Said | null>(null);
  const [exporting, setExporting] = useState(false);
  const query = useMemo(() => auditQuery(filter), [filter]);
  const asked = useRef(0);

  useEffect(() => {
    const ask = ++asked.current;
    setEntries(null);
    bridge.auditList(query).then(
      (answer) => {
        if (ask === asked.current) setEntries(answer);
      },
      (failure: unknown) => {
        if (ask !== asked.current) return;
        setEntries([]);
        setSaid(saidError(errorText(failure)));
      },
    );
  }, [bridge, JSON.stringify(query)]);

  const chooseFolder = async () => {
    const folder = await bridge.pickSettingsPath(AUDIT_FOLDER_PICKER);
    if (folder !== null) setFilter({ ...filter, folder });
  };

  const exportAs = async (kind: 'pdf' | 'csv') => {
    setSaid(null);
    const path = await bridge.pickSettingsPath(auditExportPicker(kind));
    if (path === null) return;
    setExporting(true);
    try {
      // Each entry is dated by the clock of its own day, as the list above shows it, summer or winter.
      const changes = clockChanges(Math.floor(Date.now() / 1000) + 366 * 86_400);
      const written = await bridge.auditExport(query, path, settings.studio.branding as unknown as Branding | null, offsetMins(), changes);
      setSaid(saidOk(exportedText(written, kind)));
    } catch (failure) {
      setSaid(saidError(errorText(failure)));
    }
    setExporting(false);
  };

  const shown = entries ? latestEntries(entries) : [];
  const canExport = entries !== null && entries.length > 0 && !exporting;
  return (
    <Block id="audit" title="Audit trail">
      <p class="quiet">
        Everything Vorn did on this computer (bounces, tidies, metadata writes, conversions, checks and undos), with when, which folder and what changed.
        Folders Vorn changed before the trail began are read from the records Vorn keeps in them.
      </p>
      <div class="settings-grid settings-audit-filter">
        <label class="field">
          <span>From</span>
          <input type="date" value={filter.from} onInput={(event) => setFilter({ ...filter, from: event.currentTarget.value })} />
        </label>
        <label class="field">
          <span>To</span>
          <input type="date" value={filter.to} onInput={(event) => setFilter({ ...filter, to: event.currentTarget.value })} />
        </label>
        <label class="field">
          <span>Show</span>
          <select value={filter.view} onChange={(event) => setFilter({ ...filter, view: event.currentTarget.value as AuditView })}>
            {AUDIT_VIEWS.map((view) => (
              <option key={view.id} value={view.id}>
                {view.label}
              </option>
            ))}
          </select>
        </label>
        <div class="field">
          <span>Folder</span>
          <div class="settings-row">
            <span class="settings-path" title={filter.folder ?? undefined}>
              {filter.folder ?? 'Every folder'}
            </span>
            <button type="button" aria-label="Choose the folder to show…" onClick={() => void chooseFolder()}>
              Choose…
            </button>
            {filter.folder !== null ? (
              <button type="button" onClick={() => setFilter({ ...filter, folder: null })}>
                Every folder
              </button>
            ) : null}
          </div>
        </div>
      </div>
      <p data-audit="status" role="status">
        {auditStatusText(entries)}
      </p>
      {shown.length > 0 ? (
        <ul class="settings-audit">
          {shown.map((entry, index) => (
            <li key={`${entry.atUnix}-${index}`}>
              <span class="quiet settings-when">{entryWhenText(entry.atUnix)}</span>
              <strong>{auditLabel(entry.action)}</strong>
              <span class="settings-text">{entry.summary}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <div class="button-row">
        <button type="button" disabled={!canExport} onClick={() => void exportAs('pdf')}>
          Export PDF…
        </button>
        <button type="button" disabled={!canExport} onClick={() => void exportAs('csv')}>
          Export CSV…
        </button>
      </div>
      <SaidLine said={said} name="audit" />
    </Block>
  );
}
