// The Metadata operations of the demo bridge: a made-up folder of finished files with some tags, plans worked out
// from the request against those tags, a write that only pretends and suggestions as listening would make them.
// Nothing is read or written.

import type { MetadataOperations } from './metadata_api';
import { FIELDS, type Column, type FileTags, type TagSet, type TagWritePlan, type WriteRequest } from '../features/metadata/metadata';
import type { TagSuggestion } from '../features/metadata/track_details';

const STEP_MS = 60;
const DEMO_FOLDER = '/Demo/Midnight Drive Masters';

const SONG: TagSet = { artist: 'The Night Shift', album: 'Midnight Drive', composers: 'Ana Ruiz 50% (PRS); Tom Hale 50% (PRS)', publishers: 'Northline Music 100% (PRS)' };

function demoFile(fileName: string, meta: TagSet, sources: string[], error: string | null = null): FileTags {
  const format = error ? null : fileName.endsWith('.mp3') ? 'mp3' : fileName.endsWith('.flac') ? 'flac' : 'wav';
  return { relPath: fileName, absPath: `${DEMO_FOLDER}/${fileName}`, fileName, format, meta, sources, error };
}

const FILES: readonly FileTags[] = [
  demoFile('Midnight Drive (Full Mix).wav', { ...SONG, title: 'Midnight Drive', isrc: 'GB-NLM-26-00101', bpm: '118', key: 'A minor', genre: 'Synthwave', versionType: 'Full mix' }, ['bext', 'iXML', 'ID3']),
  demoFile('Midnight Drive (Instrumental).wav', { ...SONG, title: 'Midnight Drive', bpm: '118', key: 'A minor', versionType: 'Instrumental' }, ['bext']),
  demoFile('Midnight Drive (30s).wav', { title: 'Midnight Drive', versionType: '30s' }, ['bext']),
  demoFile('Midnight Drive (Full Mix).mp3', { ...SONG, title: 'Midnight Drive', genre: 'Synthwave' }, ['ID3']),
  demoFile('Midnight Drive (Stems).flac', {}, []),
  demoFile('Session notes.wav', {}, [], "This file isn't a WAV file Vorn can tag: its header is damaged."),
];

const SUGGESTIONS: readonly TagSuggestion[] = [
  { field: 'genre', value: 'Synthwave', confidence: 'high', reason: "Vorn's music model, listening to the file (91%)." },
  { field: 'genre', value: 'Electronic', confidence: 'medium', reason: "Vorn's music model, listening to the file (64%)." },
  { field: 'mood', value: 'Driving', confidence: 'high', reason: "Vorn's music model, listening to the file (88%)." },
  { field: 'mood', value: 'Nostalgic', confidence: 'low', reason: "Vorn's music model, listening to the file (41%)." },
  { field: 'instrumentation', value: 'Synths', confidence: 'high', reason: 'Heard all the way through.' },
  { field: 'vocals', value: 'Instrumental', confidence: 'medium', reason: 'No voice heard.' },
  { field: 'bpm', value: '118', confidence: 'high', reason: "Vorn's estimate: the beat." },
  { field: 'key', value: 'A minor', confidence: 'medium', reason: "Vorn's estimate: the harmony." },
];

function later<T>(value: T, ms = 0): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value), ms));
}

function demoPlan(request: WriteRequest): TagWritePlan {
  const items = request.items.map((item) => {
    const file = FILES.find((entry) => entry.relPath === item.relPath);
    if (!file || file.error) return { relPath: item.relPath, format: null, changes: [], problems: [], error: file?.error ?? 'Not in the folder.' };
    const changes = FIELDS.flatMap(({ id }) => {
      const from = file.meta[id] ?? '';
      const to = item.meta[id] ?? '';
      return from === to ? [] : [{ field: id, from: from === '' ? null : from, to: to === '' ? null : to }];
    });
    return { relPath: item.relPath, format: file.format, changes, problems: [], error: null };
  });
  const writes = request.target.kind === 'copies' ? items.filter((item) => !item.error).length : items.filter((item) => item.changes.length > 0).length;
  const errors = items.filter((item) => item.error).length;
  const outDir = request.target.kind === 'copies' ? `${request.target.destination}/Midnight Drive Masters (tagged)` : null;
  return { items, outDir, writes, unchanged: items.length - writes - errors, errors };
}

export function demoMetadataOperations(): MetadataOperations {
  return {
    metaReadFolder: () => later(FILES.map((file) => ({ ...file, meta: { ...file.meta } })), 120),
    metaCanUndo: () => later(false),
    metaPlan: (_root, request) => later(demoPlan(request), 80),
    metaRun: (_root, request, onEvent) =>
      new Promise((resolve) => {
        const plan = demoPlan(request);
        const names = plan.items.filter((item) => !item.error).map((item) => item.relPath);
        let done = 0;
        const step = () => {
          if (done < names.length) {
            onEvent.deliver({ done, total: names.length, name: names[done] });
            done += 1;
            setTimeout(step, STEP_MS);
            return;
          }
          onEvent.deliver({ done, total: names.length, name: '' });
          resolve({ written: names.length, folder: plan.outDir ?? DEMO_FOLDER, skipped: [] });
        };
        setTimeout(step, STEP_MS);
      }),
    metaCancel: () => later(null),
    metaUndoCopies: () => later({ removed: 0, folderKept: false }),
    metaUndoInPlace: () => later({ restored: 0, skipped: [], backup: '' }),
    metaSuggest: () => later([...SUGGESTIONS], 400),
    trackDetailsRecord: () => later(null),
    recordStyleFeedback: () => later(null),
    metaPresets: () =>
      later([
        { name: 'Library standard', notes: 'Title, writers and codes go where music libraries read them.', fills: [], verified: true, fromTemplate: null },
        { name: 'Sync platform', notes: 'Keywords and moods also go into the comment.', fills: [], verified: false, fromTemplate: null },
      ]),
    metaPackage: (_root, request, onEvent) =>
      new Promise((resolve) => {
        const total = request.items.length;
        let done = 0;
        const step = () => {
          onEvent.deliver({ done, total, name: request.items[done]?.relPath ?? '' });
          if (done < total) {
            done += 1;
            setTimeout(step, STEP_MS);
            return;
          }
          const folder = `${request.destination}/Midnight Drive Masters (delivery)`;
          resolve({ folder, csv: `${folder}/Metadata.csv`, written: total, skipped: [] });
        };
        setTimeout(step, STEP_MS);
      }),
    metaPackageUndo: () => later({ removed: 0, folderKept: false }),
    metaLearnUnavailable: () => later(null),
    metaOwnTags: () => later(null),
    metaLearnTags: (_root, onEvent) =>
      new Promise((resolve) => {
        const readable = FILES.filter((file) => !file.error).length;
        onEvent.deliver({ kind: 'listening', done: readable, total: readable });
        onEvent.deliver({ kind: 'learning', done: 2, total: 2 });
        resolve({
          format: 1,
          learntAtUnix: Math.floor(Date.now() / 1000),
          folder: '/Demo/Midnight Drive Masters',
          files: readable,
          corrections: 0,
          mean: [],
          scale: [],
          tags: [
            { field: 'genre', value: 'Synthwave', examples: 2, others: 3, heldOutRight: 0.9, heldOutFound: 0.75, threshold: 0.5, sure: 0.8, used: true, whyNot: null, w: [], b: 0 },
            { field: 'mood', value: 'Driving', examples: 1, others: 4, heldOutRight: 0, heldOutFound: null, threshold: null, sure: null, used: false, whyNot: 'too few files carry it', w: [], b: 0 },
          ],
        });
      }),
    metaForgetTags: () => later(null),
    metaVornMapping: () => later({ name: 'Vorn', columns: [{ header: 'File name', target: { kind: 'fileName' as const } }, ...FIELDS.map((def) => ({ header: def.label, target: { kind: 'field' as const, field: def.id } }))] }),
    metaExportCsv: (files, columns) => {
      const quoted = (text: string) => (/[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text);
      const cell = (file: (typeof files)[number], column: (typeof columns)[number]) =>
        column.target.kind === 'field' ? (file.meta[column.target.field] ?? '') : column.target.kind === 'fileName' ? (file.relPath.split('/').pop() ?? '') : '';
      const lines = [columns.map((column) => quoted(column.header)).join(','), ...files.map((file) => columns.map((column) => quoted(cell(file, column))).join(','))];
      return later(`${lines.join('\r\n')}\r\n`);
    },
    metaImportCsv: (path, files, columns) => {
      const used: Column[] = columns ?? [
        { header: 'Filename', target: { kind: 'fileName' } },
        { header: 'Track Title', target: { kind: 'field', field: 'title' } },
        { header: 'Mood', target: { kind: 'field', field: 'mood' } },
        { header: 'Catalogue ID', target: { kind: 'ignore' } },
      ];
      const cells = files.map((file, index) => [file.relPath, 'Midnight Drive', index % 2 === 0 ? 'Driving, Nostalgic' : 'Dreamy', `NLM${String(index + 101)}`]);
      const rows = files.map((file, index) => {
        const values: TagSet = {};
        used.forEach((column, at) => {
          const cell = cells[index]?.[at] ?? '';
          if (column.target.kind === 'field' && cell !== '') values[column.target.field] = cell;
        });
        return { row: index + 1, relPath: file.relPath, matchedBy: 'file name', values };
      });
      const template = { headers: used.map((column) => column.header), rows: cells, rowFiles: files.map((file) => file.relPath) };
      return later({ headers: template.headers, columns: used, rows, filesWithoutRow: [], notes: [`Read as a sheet from ${path.split(/[\\/]/).pop() ?? path}.`], template }, 150);
    },
  };
}
