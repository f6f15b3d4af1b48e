import { describe, expect, test } from 'vitest';
import {
  MAX_LISTED,
  convertButtonText,
  convertFormatText,
  convertRateText,
  convertRequest,
  convertedText,
  convertingText,
  convertShare,
  initialConvertChoices,
  listedItems,
  onlyText,
  planSummary,
  type ConvertItem,
  type ConvertPlan,
} from '../src/features/tools/convert';
import {
  archiveItemText,
  archiveRequest,
  finalBounceText,
  keeperText,
  projectsLine,
  putBackText,
  suggestedIds,
  tidyPreviewLine,
  tidyRequest,
  type ArchiveItem,
  type ArchiveReview,
  type TidyPlan,
} from '../src/features/session/tidy';

function item(id: string, type: 'copy' | 'convert'): ConvertItem {
  return {
    assetId: id,
    sourceRel: `${id}.wav`,
    file: `${id}.wav`,
    action: type === 'copy' ? { type } : { type, changes: '44.1 kHz → 48 kHz' },
    rate: 48000,
    format: 'i24',
    bytes: 10,
  };
}

function convertPlan(changes: Partial<ConvertPlan> = {}): ConvertPlan {
  return { folderName: 'Song (48 kHz)', outDir: '/out/Song (48 kHz)', items: [item('a', 'convert')], converts: 1, copies: 0, totalBytes: 2048, spaceShort: false, skipped: [], ...changes };
}

describe('convert', () => {
  test.each([
    [null, 'Keep each file’s rate'],
    [44100, '44.1 kHz'],
    [176400, '176.4 kHz'],
    [192000, '192 kHz'],
  ])('rate %j reads %j', (rate, text) => {
    expect(convertRateText(rate)).toBe(text);
  });

  test('depths', () => {
    expect([null, 'i16', 'f32'].map((format) => convertFormatText(format as never))).toEqual(['Keep each file’s depth', '16-bit', '32-bit float']);
  });

  test('the start follows a preset; keeping both rate and depth is still a request', () => {
    expect(initialConvertChoices(null)).toEqual({ sampleRate: 48000, format: 'i24', only: [] });
    const choices = initialConvertChoices({ sampleRate: 44100, format: null, only: ['x'] });
    expect(convertRequest(choices, '/out')).toEqual({ destination: '/out', sampleRate: 44100, format: null, only: ['x'] });
    expect(convertRequest({ sampleRate: null, format: null, only: [] }, '/out')).toEqual({ destination: '/out', sampleRate: null, format: null, only: [] });
    expect(convertRequest(choices, null)).toBeNull();
  });

  test('conversions are listed before copies, at most a few hundred', () => {
    const listed = listedItems([item('c1', 'copy'), item('v1', 'convert'), item('c2', 'copy'), item('v2', 'convert')]);
    expect(listed.map((entry) => entry.assetId)).toEqual(['v1', 'v2', 'c1', 'c2']);
    expect(listedItems(Array.from({ length: MAX_LISTED + 5 }, (_, i) => item(`i${i}`, 'copy')))).toHaveLength(MAX_LISTED);
  });

  test.each([
    [convertPlan(), '1 file to convert', ' · 2.0 KB into Song (48 kHz)', 'Convert 1 file'],
    [convertPlan({ items: [item('a', 'convert'), item('b', 'copy'), item('c', 'copy')], converts: 1, copies: 2 }), '1 file to convert', ', 2 already right (copied exactly) · 2.0 KB into Song (48 kHz)', 'Convert 3 files'],
  ])('plan summary %#', (plan, lead, rest, button) => {
    expect(planSummary(plan)).toEqual({ lead, rest });
    expect(convertButtonText(plan)).toBe(button);
  });

  test('running, only and done texts', () => {
    expect(convertingText({ kind: 'running', done: 0, total: 3, name: null })).toBe('Converting 1 of 3…');
    expect(convertingText({ kind: 'running', done: 3, total: 3, name: 'Kick.wav' })).toBe('Converting 3 of 3: Kick.wav');
    expect(convertingText({ kind: 'running', done: 0, total: 3, name: null, measuring: true })).toBe('Measuring the converted files for the open folder: 0 of 3…');
    expect(convertShare({ kind: 'running', done: 3, total: 3, name: null, measuring: true })).toBe(100);
    expect(onlyText(['a'])).toBe('Only the 1 file flagged on Check.');
    expect(convertedText({ outDir: '/o', files: 4, converted: 1 })).toBe('4 files written: 1 converted, 3 copied exactly. Every file was checked after writing.');
  });

  test.each([
    [{ files: 1, converted: 1 }, '1 file converted. It was checked after writing.'],
    [{ files: 3, converted: 3 }, '3 files converted. Every file was checked after writing.'],
    [{ files: 2, converted: 0 }, '2 files written: 0 converted, 2 copied exactly. Every file was checked after writing.'],
  ])('a run of %j names only what it did', (counts, text) => {
    expect(convertedText({ outDir: '/o', ...counts })).toBe(text);
  });
});

function tidyPlan(changes: Partial<TidyPlan> = {}): TidyPlan {
  return { moves: [], unchanged: 0, untouched: 0, notes: [], ...changes };
}

const move = (id: string, setAside = false) => ({ assetId: id, from: `${id}.wav`, to: `Drums/${id}.wav`, size: 1024, setAside });

function archiveItem(changes: Partial<ArchiveItem> = {}): ArchiveItem {
  return { assetId: 'x', relPath: 'Song/Song v1.wav', kind: 'oldBounce', confidence: 'high', reason: 'An earlier bounce', keeper: 'Song/Song final.wav', bytes: 1024, suggested: true, ...changes };
}

describe('tidy', () => {
  test('the studio style goes along only when it names groups', () => {
    const tracks = [{ assetId: 'k', name: 'Kick', group: 'drums' as const }];
    const layout = { groupFolders: true, numberFiles: false };
    expect(tidyRequest(tracks, ['s'], layout, { names: {}, colours: { drums: '#fff' } })).toEqual({ tracks, setAside: ['s'], groupFolders: true, numberFiles: false });
    expect(tidyRequest(tracks, [], layout, { names: { drums: 'Beats' }, colours: {} }).style).toEqual({ names: { drums: 'Beats' }, colours: {} });
    expect(archiveRequest(['a', 'b'])).toEqual({ tracks: [], setAside: ['a', 'b'], groupFolders: false, numberFiles: false });
  });

  test.each([
    [tidyPlan({ moves: [move('a'), move('b'), move('c', true)], unchanged: 2, untouched: 1 }), '2 files renamed, 1 moved to “Set aside”, 2 already right, 1 other files left as they are.'],
    [tidyPlan({ moves: [move('a')] }), '1 file renamed.'],
    [tidyPlan({ moves: [move('c', true)], untouched: 3 }), '1 moved to “Set aside”, 3 other files left as they are.'],
    [tidyPlan({ unchanged: 4 }), '4 already right.'],
  ])('preview %#', (plan, line) => {
    expect(tidyPreviewLine(plan)).toBe(line);
  });

  test.each([
    [{ restored: 3, skipped: [] }, false, 'Put back 3 files. The folder is as it was.'],
    [{ restored: 1, skipped: [] }, true, 'Put back 1 file. The archive is as it was.'],
    [{ restored: 2, skipped: ['a moved', 'b moved'] }, false, 'Put back 2 files. 2 changed since and stayed where they are.'],
  ])('undo line %#', (answer, archive, line) => {
    expect(putBackText(answer, archive)).toBe(line);
  });

  test('archive items read with their kind, sureness and keeper', () => {
    expect(archiveItemText(archiveItem())).toBe('Older bounce: An earlier bounce');
    expect(archiveItemText(archiveItem({ kind: 'similar', confidence: 'low', reason: 'Sounds alike' }))).toBe('Maybe the same (a guess): Sounds alike');
    expect(archiveItemText(archiveItem({ kind: 'duplicateBounce', confidence: 'medium' }))).toBe('Copy of a bounce (likely): An earlier bounce');
    expect(keeperText(archiveItem())).toBe('keeps Song final.wav');
  });

  test('projects line, final bounce and the suggested ticks', () => {
    const review: ArchiveReview = {
      projects: [
        { name: 'Song', folder: 'Song', files: 4, finalBounce: { assetId: 'f', relPath: 'Song/Song final.wav', confidence: 'medium', reason: 'Named final.' }, items: [archiveItem(), archiveItem({ assetId: 'y', suggested: false, bytes: 2048 })] },
        { name: 'Other', folder: 'Other', files: 1, finalBounce: null, items: [] },
      ],
      suggestedBytes: 1024,
      notes: [],
    };
    expect(suggestedIds(review)).toEqual(['x']);
    expect(projectsLine(review, new Set())).toBe('2 projects · 0 files ticked');
    expect(projectsLine(review, new Set(['x', 'y']))).toBe('2 projects · 2 files ticked, 3.0 KB');
    expect(finalBounceText(review.projects[0]!)).toBe('Final bounce: Song/Song final.wav (likely). Named final.');
    expect(finalBounceText(review.projects[1]!)).toBe('No bounce of the whole song found.');
  });
});
