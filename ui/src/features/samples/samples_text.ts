// The Samples screen's sentences: the head's summary, the organise plan's line, what an organise and its undo did,
// and the progress lines of a scan and a run.

import { countText, sizeText } from '../../common/format';
import type { OrganiseOutcome } from '../../bridge/samples_api';
import type { OrganisePlan, SampleDuplicateGroup, SampleItem } from '../../records/sample_records';

export const EMPTY_INTRO =
  'Any folder or drive of samples and loops: every sound typed, loops given their tempo and key, copies found across packs. Vorn only reads it until you choose to organise.';

const samplesText = (n: number) => countText(n, 'sample');
const filesText = (n: number) => countText(n, 'file');

// "120 samples in 8 folders, 4 copies of others (1.2 MB), 9 Vorn isn’t sure about."
export function summaryText(items: readonly SampleItem[], copies: number, copyBytes: number, unsure: number): string {
  const packs = new Set(items.map((item) => item.pack ?? ''));
  let text = `${samplesText(items.length)} in ${countText(packs.size, 'folder')}`;
  if (copies > 0) text += `, ${countText(copies, 'copy', 'copies')} of others (${sizeText(copyBytes)})`;
  if (unsure > 0) text += `, ${unsure} Vorn isn’t sure about`;
  return `${text}.`;
}

// The head of the list of what a scan passed over, which opens to say why for each, in the Scan screen's words.
export function skippedText(count: number): string {
  return `${countText(count, 'item')} left out`;
}

export function spareBytes(duplicates: readonly SampleDuplicateGroup[]): number {
  return duplicates.reduce((sum, group) => sum + group.spareBytes, 0);
}

export function scanLine(scan: { found: number; done: number; total: number }): string {
  return scan.total > 0 ? `Read ${scan.done} of ${scan.total}` : `Finding files… ${scan.found}`;
}

export function scanShare(scan: { done: number; total: number }): number {
  return scan.total > 0 ? Math.round((100 * scan.done) / scan.total) : 4;
}

export function planLine(plan: OrganisePlan): string {
  if (plan.moves.length === 0) return 'Everything is already where it should be.';
  if (plan.inPlace) {
    let text = `${filesText(plan.moves.length)} to move or rename`;
    if (plan.unchanged > 0) text += `, ${plan.unchanged} already right`;
    return text;
  }
  let text = `${samplesText(plan.moves.length)} to copy · ${sizeText(plan.totalBytes)}`;
  if (plan.folderName) text += ` into “${plan.folderName}”`;
  return text;
}

export function runLine(state: { done: number; total: number; copy: boolean }): string {
  if (state.total === 0) return 'Working…';
  return `${state.copy ? 'Copying' : 'Moving'} ${state.done} of ${state.total}…`;
}

export function organisedText(outcome: OrganiseOutcome): { title: string; text: string; folder: string | null } {
  if (outcome.type === 'copy') {
    const { files, bytes, outDir } = outcome.result;
    return {
      title: 'Library organised into a new folder',
      text: `${samplesText(files)} copied and checked against the originals (${sizeText(bytes)}). Your library is untouched.`,
      folder: outDir,
    };
  }
  // “Set aside” is named only when copies went there: with none set aside (the option off, or no copies found) there
  // is no such folder to look in.
  const setAside = outcome.result.moves.filter((move) => move.setAside).length;
  const kept = setAside > 0 ? `Nothing was deleted: ${countText(setAside, 'copy', 'copies')} of other samples went to “Set aside”.` : 'Nothing was deleted.';
  return {
    title: 'Library organised',
    text: `${filesText(outcome.result.moved)} renamed or moved. ${kept} Vorn kept a log, so you can undo this later too.`,
    folder: null,
  };
}

// What taking an organised copy away did.
// While an undo works: each file is read back first, so that only what Vorn wrote and nothing changed since goes.
export function undoingText(copy: boolean): string {
  return copy ? 'Removing the copy: each file is checked against what Vorn copied before it goes…' : 'Putting the files back: each one is checked before it moves…';
}

// `copied` is how many files the copy was made of: those the undo didn't remove were changed or taken away since, and
// a folder kept with one of them in it holds what the user changed, not only what they added.
export function copyRemovedText(copied: number, removed: number, folderKept: boolean): string {
  let text = `Undone: ${filesText(removed)} Vorn copied ${removed === 1 ? 'was' : 'were'} removed.`;
  const left = Math.max(0, copied - removed);
  if (left > 0) text += ` ${left} had changed or gone since, so ${left === 1 ? 'it was' : 'they were'} left alone.`;
  if (!folderKept) return text;
  return left > 0 ? `${text} The new folder stays: it still holds files you changed or added.` : `${text} The new folder stays: it holds files Vorn didn't copy.`;
}

export function undoneText(restored: number, skipped: readonly string[]): string {
  if (skipped.length === 0) return `Undone: ${filesText(restored)} back as they were.`;
  return `Put back ${filesText(restored)}. ${skipped.length} changed since and stayed where they are.`;
}
