// Short walkthroughs shown once, the first time a screen or panel is on screen. A guide opens only after its
// anchor has been there on two checks in a row, so a screen still being drawn doesn't start one.

import { useEffect, useRef, useState } from 'preact/hooks';
import { KEYS, isStringList, readFlag, readJson, writeJson, type KeyValueStore } from './settings';
import { SpotlightCard } from './tour';
import { focusLost } from '../common/announce';

export const GUIDE_CHECK_MS = 400;

interface GuideStep {
  title: string;
  text: string;
  element?: string; // the anchor when not given
}

export interface Guide {
  id: string;
  name: string;
  anchor: string;
  steps: readonly GuideStep[];
}

// One guide: its id, the name on its card, the data-guide value of its anchor and its steps as [title, text].
function guide(id: string, name: string, anchorName: string, steps: readonly (readonly [string, string])[]): Guide {
  return { id, name, anchor: `[data-guide="${anchorName}"]`, steps: steps.map(([title, text]) => ({ title, text })) };
}

export const GUIDES: readonly Guide[] = [
  guide('samples', 'Samples', 'samples-empty', [
    ['Sort a sample library', 'Vorn types every one-shot by ear and gives loops a tempo and key.'],
    ['Choose your library', 'Open a folder or a whole drive of sounds. Nothing is moved until you say so.'],
  ]),
  guide('cutdowns', 'Cutdowns', 'cutdown-lengths', [
    ['Cutdowns from your stems', 'Pick the lengths you need; every edit lands on a bar.'],
    ['15 s is best effort', 'Very short edits keep the hook and the ending and may drop the rest.'],
    ['Listen, try another, make', 'Audition each edit, ask for another, then make the files.'],
    ['Mark it while you listen', 'Mark a moment as you hear it; the note stays with the edit.'],
  ]),
  guide('make-it-pass', 'Make it pass', 'make-it-pass', [
    ['Make it pass', 'Fixes what failed in a copy of the delivery; the originals stay as they are.'],
    ['Preview first', 'You see every change before anything is written.'],
  ]),
  guide('given', 'Check with a spec', 'given-open', [
    ['A spec you were given', 'Open the spec or receipt a client sent you.'],
    ['Where it came from, then check', 'See who made it, then check a folder against it.'],
  ]),
  guide('samples-list', 'Samples: your library', 'sample-list', [
    ['Every sample, typed', 'Each sound has a type, and loops a tempo and key.'],
    ['Check and correct', 'Change any type Vorn got wrong; it learns nothing behind your back.'],
    ['Audition beside your DAW', 'Pick a sample to hear it on the output you chose.'],
    ['Organise, with a preview', 'See the new layout before any file moves.'],
  ]),
  guide('complements', 'Samples: complementary sounds', 'complements', [
    ['Sounds that work with it', 'Sounds that sit well beside the one you chose.'],
    ['Hear them together', 'Play them as layers to judge the fit.'],
    ['Keep the combination', 'Save the set as a collection.'],
  ]),
  guide('stems', 'Deliver › Send stems', 'send-stems', [
    ['Stems someone else can use', 'Every stem from bar 1 and the same length, named with part, tempo and key.'],
    ['See it first', 'The list of files shows before anything is written.'],
  ]),
  guide('tidy', 'Deliver › Tidy folder in place', 'project-tidy', [
    ['This project, or a whole archive', 'Tidy one project folder, or go through an archive of them.'],
    ['Your layout', 'Choose the folders the files go into.'],
    ['Moved, never deleted', 'Set-aside files go into a folder of their own, and a tidy can be undone.'],
  ]),
  guide('archive', 'Deliver › Project archive', 'archive-tidy', [
    ['Old projects, one by one', 'Each project of the archive with what Vorn would set aside.'],
    ['Your call on every file', 'Keep anything Vorn suggests setting aside.'],
    ['Set aside, not deleted', 'Nothing is thrown away.'],
  ]),
  guide('check-confirm', 'Check › tempo and key', 'session-confirm', [
    ['Tempo and key, estimated', 'Worked out from the names and the sound.'],
    ['Confirm or change', 'Confirm what is right, or type your own.'],
    ['When they disagree', 'When the files disagree Vorn says so rather than guessing.'],
  ]),
  guide('library', 'Library', 'library', [
    ["Every sound you've opened", 'Every stem and sample Vorn has read, in one place.'],
    ['Search the way you think', 'Search by name, part, tempo or key.'],
    ['Straight into your DAW', 'Drag a sound out of the window into your session.'],
  ]),
  guide('batch', 'Batch', 'batch', [
    ['Several folders, one go', 'Add folders and Vorn prepares each of them in turn.'],
    ['One delivery profile', 'Every folder is bounced with the same settings.'],
  ]),
  guide('convert', 'Convert', 'convert', [
    ['One rate, one bit depth', 'Bring every file of a folder to one format.'],
    ['Start with a folder', 'Choose the folder to convert; the originals stay.'],
    ['Pick what to change', 'Change only what needs changing.'],
  ]),
  guide('delivery', 'Delivery', 'delivery', [
    ['The spec', 'Choose or write the spec the delivery must meet.'],
    ['One, many, or a watch folder', 'Check one folder, several, or each one that arrives.'],
    ['Pass or fail, with the evidence', 'Every rule shows what was measured.'],
    ['Null test', 'Check that the stems add up to the mix.'],
  ]),
  guide('delivery-batch', 'Delivery › Batch', 'delivery-batch', [
    ['Many deliveries, one spec', 'Check a list of folders against one spec.'],
    ['A report for each', 'Every folder gets its own report.'],
  ]),
  guide('watch', 'Delivery › Watch folder', 'watch', [
    ['Watch a folder', 'New deliveries in the folder are checked as they arrive.'],
    ['While Vorn is open', 'Watching runs while the program is open.'],
    ['Deliveries with a receipt', 'A delivery that passes gets a receipt.'],
  ]),
  guide('metadata', 'Metadata', 'metadata-empty', [
    ['Tag a delivery', 'Write titles, credits and codes into the files.'],
    ['Choose a folder', 'Open the folder whose files you want to tag.'],
  ]),
  guide('metadata-table', 'Metadata: the table', 'metadata-table', [
    ['One row per file', 'Edit any cell; nothing is written until you say so.'],
    ['CSV in and out', 'Bring in a spreadsheet or send one out.'],
    ['Track details', 'The facts of the track fill every file at once.'],
    ['Copies first', 'Tags can be written to copies, leaving the originals alone.'],
  ]),
  guide('templates', 'Deliver › your template', 'template-picker', [
    ['Bounce into your own template', 'Start the session from your own template.'],
    ["See it before it's written", 'The preview shows where each track lands.'],
  ]),
  guide('pro-tools', 'Deliver › Build in Pro Tools', 'pro-tools', [
    ['Build it in Pro Tools', 'Vorn builds the session inside a running Pro Tools.'],
    ['Which Pro Tools', 'It needs a version that accepts outside connections.'],
  ]),
  guide('pro-settings', 'Settings › studio', 'studio-settings', [
    ['Studio profile', 'One profile carries your naming, colours and bounce settings.'],
    ['Report branding', 'Your name and logo on every report.'],
    ['Group names and colours', 'Your own names and colours for the groups.'],
    ['Audit trail', 'A record of every change Vorn made to files.'],
  ]),
];

function onScreen(selector: string): boolean {
  const element = document.querySelector(selector);
  if (!element) return false;
  const rect = element.getBoundingClientRect();
  return rect.width > 0 && rect.height > 0 && rect.bottom > 0 && rect.top < window.innerHeight;
}

export function seenGuides(store: KeyValueStore): string[] {
  return readJson(store, KEYS.guidesSeen, [] as string[], isStringList);
}

// Decides, check by check, which guide opens: the first unseen guide whose anchor is on screen, once it has
// been the same guide on two checks in a row.
export class GuidePicker {
  #candidate: string | null = null;

  next(found: string | null): string | null {
    const open = found !== null && found === this.#candidate;
    this.#candidate = found;
    return open ? found : null;
  }
}

export function firstGuideOnScreen(seen: readonly string[], present: (selector: string) => boolean): Guide | null {
  return GUIDES.find((guide) => !seen.includes(guide.id) && present(guide.anchor)) ?? null;
}

interface OpenGuide {
  guide: Guide;
  steps: GuideStep[];
  step: number;
}

export function Guides({ store, blocked }: { store: KeyValueStore; blocked: boolean }) {
  const [open, setOpen] = useState<OpenGuide | null>(null);
  const picker = useRef(new GuidePicker());
  const returnFocus = useRef<HTMLElement | null>(null);
  const next = useRef<HTMLButtonElement>(null);

  const card = useRef<HTMLDivElement>(null);

  // The focus goes back to where it was only from the guide (or from nowhere): a guide closed because a dialog
  // opened leaves the focus the dialog took.
  const close = () => {
    const active = document.activeElement;
    const hadFocus = focusLost() || (active !== null && card.current?.contains(active) === true);
    setOpen(null);
    if (hadFocus) returnFocus.current?.focus();
  };

  useEffect(() => {
    const timer = setInterval(() => {
      const modalShowing = document.querySelector('[data-modal]') !== null;
      if (open) {
        if (blocked || modalShowing || !onScreen(open.guide.anchor)) close();
        return;
      }
      if (blocked || modalShowing || readFlag(store, KEYS.guidesOff)) {
        picker.current.next(null);
        return;
      }
      const seen = seenGuides(store);
      const found = firstGuideOnScreen(seen, onScreen);
      const opening = picker.current.next(found?.id ?? null);
      if (!found || opening === null) return;
      const steps = found.steps.filter((step) => onScreen(step.element ?? found.anchor));
      if (steps.length === 0) return;
      writeJson(store, KEYS.guidesSeen, [...seen, found.id]);
      returnFocus.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      setOpen({ guide: found, steps, step: 0 });
    }, GUIDE_CHECK_MS);
    return () => clearInterval(timer);
  }, [open, blocked]);

  useEffect(() => {
    if (open) next.current?.focus();
  }, [open]);

  if (!open) return null;
  const step = open.steps[open.step];
  if (!step) return null;
  const last = open.step === open.steps.length - 1;
  const heading = open.steps.length === 1 ? open.guide.name : `${open.guide.name} · ${open.step + 1} of ${open.steps.length}`;
  return (
    <div
      ref={card}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          close();
        }
      }}
    >
      <SpotlightCard selector={step.element ?? open.guide.anchor} label={heading}>
        <p class="tour-count">{heading}</p>
        <h2>{step.title}</h2>
        <p>{step.text}</p>
        <div class="dialog-buttons">
          <button type="button" onClick={close}>
            {last ? 'Close' : 'Skip'}
          </button>
          {open.step > 0 ? (
            <button type="button" onClick={() => setOpen({ ...open, step: open.step - 1 })}>
              Back
            </button>
          ) : null}
          <button ref={next} type="button" class="primary" onClick={() => (last ? close() : setOpen({ ...open, step: open.step + 1 }))}>
            {last ? 'Got it' : 'Next'}
          </button>
        </div>
      </SpotlightCard>
    </div>
  );
}
