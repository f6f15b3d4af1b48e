import { describe, expect, test } from 'vitest';
import { foundText, learnFailed, learnProgressText, learntText, rightText, suggestedText, tagFieldLabel, withLearnEvent, type LearnRun, type LearntTag, type OwnTags } from '../src/features/metadata/own_tags';

function tag(changes: Partial<LearntTag> = {}): LearntTag {
  return { field: 'genre', value: 'Synthwave', examples: 4, others: 10, heldOutRight: 0.876, heldOutFound: 0.5, threshold: 0.4, sure: null, used: true, whyNot: null, w: [0.25], b: -0.5, ...changes };
}

function own(changes: Partial<OwnTags> = {}): OwnTags {
  return { format: 1, learntAtUnix: Date.UTC(2026, 2, 4, 12) / 1000, folder: '/music/Catalogue', files: 12, corrections: 0, mean: [0.5], scale: [2], tags: [tag(), tag({ used: false })], ...changes };
}

describe('learnt tags', () => {
  test.each<[Partial<LearntTag>, string, string, string]>([
    [{}, '88%', '50%', 'Yes, as Likely'],
    [{ sure: 0.9 }, '88%', '50%', 'Yes, sometimes Sure'],
    [{ used: false, heldOutRight: 0, whyNot: 'too few files carry it' }, '–', '–', 'No: too few files carry it'],
    [{ used: false, heldOutRight: 0.6, whyNot: 'right too rarely' }, '60%', '–', 'No: right too rarely'],
    [{ heldOutFound: null }, '88%', '–', 'Yes, as Likely'],
  ])('%j reads %s, %s, %s', (changes, right, found, suggested) => {
    const learnt = tag(changes);
    expect([rightText(learnt), foundText(learnt), suggestedText(learnt)]).toEqual([right, found, suggested]);
  });

  test('the field reads as its label', () => {
    expect(tagFieldLabel(tag({ field: 'instrumentation' }))).toBe('Instrumentation');
  });

  test.each<[Partial<OwnTags>, string]>([
    [{}, 'Learnt from 12 files in /music/Catalogue on 3/4/2026. 1 tag will be suggested, marked “Learnt from your catalogue”.'],
    [{ files: 1, corrections: 1, tags: [] }, 'Learnt from 1 file and 1 confirmed genre or mood in /music/Catalogue on 3/4/2026. 0 tags will be suggested, marked “Learnt from your catalogue”.'],
    [{ corrections: 3, tags: [tag(), tag()] }, 'Learnt from 12 files and 3 confirmed genres and moods in /music/Catalogue on 3/4/2026. 2 tags will be suggested, marked “Learnt from your catalogue”.'],
  ])('the summary of %j', (changes, text) => {
    expect(learntText(own(changes), 'en-US')).toBe(text);
  });

  test.each([
    [null, 'Reading the folder…'],
    [{ kind: 'listening' as const, done: 2, total: 7 }, 'Listening: 2 of 7 files…'],
    [{ kind: 'learning' as const, done: 0, total: 1 }, 'Learning: 0 of 1 tag…'],
  ])('progress %j', (event, text) => {
    expect(learnProgressText(event)).toBe(text);
  });
});

describe('a learning run', () => {
  const listening = { kind: 'listening' as const, done: 2, total: 5 };
  test.each([
    ['under way takes the message', { event: null }, { event: listening }],
    ['stopped keeps its Stop through a late message', { event: null, stopped: true }, { event: listening, stopped: true }],
    ['ended ignores a late message', null, null],
  ])('%s', (_what, run, after) => {
    expect(withLearnEvent(run, listening)).toEqual(after);
  });
});

describe('a learning run that fails', () => {
  const STOPPED = 'Stopped before finishing. Nothing was changed.';
  test.each<[string, LearnRun | null, string, { error: string | null; note: string | null }]>([
    ['after its own Stop is a note', { event: null, stopped: true }, STOPPED, { error: null, note: 'Stopped: nothing new was learnt.' }],
    ['stopped by the tag writing’s Stop is the program’s words', { event: null }, STOPPED, { error: STOPPED, note: null }],
    ['after its Stop with another failure shows that failure', { event: null, stopped: true }, 'There’s no audio in this folder.', { error: 'There’s no audio in this folder.', note: null }],
  ])('%s', (_what, run, error, told) => {
    expect(learnFailed(run, error)).toEqual(told);
  });
});
