// The audit trail block's words and its query: what each action is called, the three views, the dates as local
// midnights, and the lines of the status and the exports.

import { countText } from '../../common/format';
import type { AuditAction, AuditEntry, AuditQuery } from '../../records/settings_records';

export const AUDIT_LABELS: Record<AuditAction, string> = {
  build: 'Session bounced',
  buildUndo: 'Bounce removed (undo)',
  tidy: 'Folder tidied in place',
  tidyUndo: 'Tidy undone',
  organise: 'Samples organised',
  organiseUndo: 'Organise undone',
  sendStems: 'Stems sent',
  convert: 'Files converted',
  metadataWrite: 'Metadata written',
  metadataUndo: 'Metadata write undone',
  deliveryCheck: 'Delivery checked',
  batchCheck: 'Batch checked',
  watchCheck: 'Watch folder check',
  proToolsSession: 'Pro Tools session built',
  profileApplied: 'Studio profile applied',
  makeItPass: 'Fixed copy made (Make it pass)',
  makeItPassUndo: 'Fixed copy removed (undo)',
  cutdowns: 'Cutdowns made',
  cutdownsUndo: 'Cutdowns removed (undo)',
  trackDetails: 'Track details confirmed',
  other: 'Other',
};

export type AuditView = 'all' | 'writes' | 'checks';

export const AUDIT_VIEWS: readonly { id: AuditView; label: string; actions: AuditAction[] }[] = [
  { id: 'all', label: 'Everything', actions: [] },
  {
    id: 'writes',
    label: 'Only what changed or wrote files',
    actions: ['build', 'buildUndo', 'tidy', 'tidyUndo', 'organise', 'organiseUndo', 'sendStems', 'convert', 'metadataWrite', 'metadataUndo', 'proToolsSession'],
  },
  { id: 'checks', label: 'Only checks', actions: ['deliveryCheck', 'batchCheck', 'watchCheck'] },
];

// Local midnight of a YYYY-MM-DD date, `days` later, in seconds; null for anything that isn't a real date.
export function localMidnight(text: string, days = 0): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  date.setDate(date.getDate() + days);
  return Math.floor(date.getTime() / 1000);
}

export interface AuditFilter {
  from: string;
  to: string;
  view: AuditView;
  folder: string | null;
}

// From the start of the From day to the end of the To day (the next local midnight), as the program reads it.
export function auditQuery(filter: AuditFilter): AuditQuery {
  const view = AUDIT_VIEWS.find((entry) => entry.id === filter.view) ?? AUDIT_VIEWS[0];
  return {
    fromUnix: localMidnight(filter.from),
    toUnix: localMidnight(filter.to, 1),
    folder: filter.folder,
    actions: [...(view?.actions ?? [])],
  };
}

export function actionCountText(n: number): string {
  return countText(n, 'action');
}

export function auditStatusText(entries: readonly AuditEntry[] | null): string {
  if (entries === null) return 'Reading the trail…';
  if (entries.length === 0) return 'Nothing recorded for this yet.';
  return `${actionCountText(entries.length)} in the trail for this.`;
}

// The last five entries, newest first.
export function latestEntries(entries: readonly AuditEntry[], count = 5): AuditEntry[] {
  return [...entries].sort((a, b) => b.atUnix - a.atUnix).slice(0, count);
}

const whenFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

export function entryWhenText(atUnix: number): string {
  return whenFormat.format(new Date(atUnix * 1000));
}

export function auditLabel(action: string): string {
  return AUDIT_LABELS[action as AuditAction] ?? AUDIT_LABELS.other;
}

export function exportedText(n: number, kind: 'pdf' | 'csv'): string {
  return `Saved the audit trail (${actionCountText(n)}) as ${kind.toUpperCase()}.`;
}
