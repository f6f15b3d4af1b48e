// A catalogue's own tags as Vorn learnt them (`meta_own_tags`, `meta_learn_tags`): what each learnt tag is, how it
// did on files it hadn't learnt from, whether it is suggested, and the words of the learning card.

import { STOPPED_TEXT } from '../../bridge/bridge';
import { countText } from '../../common/format';
import type { FieldId } from './metadata';
import { fieldDef } from './metadata';

export interface LearntTag {
  field: FieldId;
  value: string;
  examples: number;
  others: number;
  // Shares 0..1 on the files held out of the learning; null when not measured.
  heldOutRight: number | null;
  heldOutFound: number | null;
  threshold: number | null;
  sure: number | null;
  used: boolean;
  whyNot: string | null;
  // The layer's weights and bias.
  w: number[];
  b: number;
}

export interface OwnTags {
  format: number;
  learntAtUnix: number;
  folder: string;
  files: number;
  corrections: number;
  // How each input value is centred and scaled before the layers weigh it; null where it wasn't measured.
  mean: (number | null)[];
  scale: (number | null)[];
  tags: LearntTag[];
  // The identity of the music model the layers were learnt with; the program keeps it in its store and leaves it
  // out of what it answers.
  ear?: string;
}

export interface LearnEvent {
  kind: 'listening' | 'learning';
  done: number;
  total: number;
}

// A learning run under way, with its last message (none before the first) and whether its Stop was pressed.
export interface LearnRun {
  event: LearnEvent | null;
  stopped?: boolean;
}

// A message counts only while the run is under way: one that comes after the answer would show the run again.
export function withLearnEvent(run: LearnRun | null, event: LearnEvent): LearnRun | null {
  return run === null ? null : { ...run, event };
}

export const LEARN_STOPPED = 'Stopped: nothing new was learnt.';

// How a failed learning run is told. Every metadata job heeds one Stop, so only the Stop pressed on this card
// makes the program's stop a note; a stop from the tag writing, or any other failure, stays the card's error.
export function learnFailed(run: LearnRun | null, error: string): { error: string | null; note: string | null } {
  return run?.stopped === true && error === STOPPED_TEXT ? { error: null, note: LEARN_STOPPED } : { error, note: null };
}

export function learnProgressText(event: LearnEvent | null): string {
  if (!event) return 'Reading the folder…';
  return event.kind === 'listening' ? `Listening: ${event.done} of ${countText(event.total, 'file')}…` : `Learning: ${event.done} of ${countText(event.total, 'tag')}…`;
}

export function learntText(own: OwnTags, locale?: string): string {
  const corrections = own.corrections > 0 ? ` and ${countText(own.corrections, 'confirmed genre or mood', 'confirmed genres and moods')}` : '';
  const date = new Date(own.learntAtUnix * 1000).toLocaleDateString(locale);
  const used = own.tags.filter((tag) => tag.used).length;
  return `Learnt from ${countText(own.files, 'file')}${corrections} in ${own.folder} on ${date}. ${countText(used, 'tag')} will be suggested, marked “Learnt from your catalogue”.`;
}

function percent(share: number): string {
  return `${Math.round(share * 100)}%`;
}

export function rightText(tag: LearntTag): string {
  const share = tag.heldOutRight ?? 0;
  return !tag.used && share === 0 ? '–' : percent(share);
}

export function foundText(tag: LearntTag): string {
  return tag.used && tag.heldOutFound !== null ? percent(tag.heldOutFound) : '–';
}

export function suggestedText(tag: LearntTag): string {
  if (tag.used) return tag.sure !== null ? 'Yes, sometimes Sure' : 'Yes, as Likely';
  return `No: ${tag.whyNot ?? ''}`;
}

export function tagFieldLabel(tag: LearntTag): string {
  return fieldDef(tag.field).label;
}
