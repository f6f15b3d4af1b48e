// The first-run welcome and the tour: a card beside one element at a time, the rest of the window dimmed, on
// demo data so that nothing on the computer is read or changed.

import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { inWindow } from '../bridge/bridge';
import { GROUPS } from '../common/groups';
import { useDialogKeys } from '../common/modal';
import { waitingGroups } from './derive';
import type { Snapshot } from './model';
import { CARD_WIDTH, placeCard, spotlight, type Box } from './placement';

export interface TourStep {
  element: string | null; // a selector; null for a step that points at nothing
  title: string;
  text: string;
  // What the step says in a browser, where a drop opens nothing; `text` when it says the same.
  servedText?: string;
  // Moves on by itself once this holds (no "Next").
  doneWhen?: (snapshot: Snapshot) => boolean;
  // Shows "Next" only once this holds.
  readyWhen?: (snapshot: Snapshot) => boolean;
}

export const TOUR_STEPS: readonly TourStep[] = [
  {
    element: '[data-tour="build-session"]',
    title: 'Start with a folder',
    text: 'Drop a folder or a zip of stems anywhere on the window, or pick a job. For the tour, click Build a DAW session to open a sample folder.',
    servedText: 'Open a folder or a zip of stems, or pick a job. For the tour, click Build a DAW session to open a sample folder.',
    doneWhen: (s) => s.page.screen !== 'home',
  },
  {
    element: '.file-list [role="option"]',
    title: 'Vorn reads every file',
    text: 'Format, length and loudness, plus tempo, key and instrument worked out from the sound itself. Your files are only ever read, never changed.',
    readyWhen: (s) => !s.page.scanning && s.page.stage === 'done',
  },
  { element: '[data-tour="scan-continue"]', title: 'On to Clean', text: 'Click Continue to Clean.', doneWhen: (s) => s.page.screen === 'clean' },
  {
    element: '[data-tour="copy-group-waiting"]',
    title: 'Copies and old versions',
    text: 'Identical files and the same audio saved twice are set aside for you. Versions wait for your choice: click Keep the suggested file.',
    doneWhen: (s) => waitingGroups(s.page.review, s.page.clean).length === 0,
  },
  {
    element: '[data-tour="clean-continue"]',
    title: 'Nothing is deleted',
    text: 'Set-aside files just stay out of the session; you can bring them back any time. Click Continue to Check.',
    doneWhen: (s) => s.page.screen === 'check',
  },
  {
    element: '[data-tour="session-facts"]',
    title: 'The session at a glance',
    text: 'Tempo, key and sample rate, and where each one came from: the file names or the sound. Estimates say how sure they are; confirm or type your own.',
  },
  {
    element: '[data-tour="findings"]',
    title: 'Things worth a look',
    text: 'Clipping, odd lengths, mixed formats, missing stems. Each says whether it was measured exactly or estimated by listening. Click one to inspect the file.',
  },
  { element: '[data-tour="check-continue"]', title: 'On to Arrange', text: 'Click Continue to Arrange.', doneWhen: (s) => s.page.screen === 'arrange' },
  {
    element: '[data-tour="lanes"] [role="option"]',
    title: 'Your session, in order',
    text: 'Tracks are grouped and ordered the way engineers lay them out. Drag to reorder, press 1–8 to change a group, R to rename, Space to play. Cmd+Z undoes.',
  },
  { element: '[data-tour="arrange-continue"]', title: 'On to Deliver', text: 'Click Continue to Deliver.', doneWhen: (s) => s.page.screen === 'deliver' },
  {
    element: '[data-tour="daw-choices"]',
    title: 'Pick your DAW',
    text: 'Vorn writes a session that opens with tracks named, coloured and in place, or numbered stems that line up, for every major DAW.',
  },
  {
    element: '[data-tour="deliver-primary"]',
    title: 'Bounce it',
    text: "You'll see a preview first; nothing is written until you press Bounce session. In the tour nothing is written at all.",
  },
  {
    element: null,
    title: "That's it",
    text: 'Drop your own folder on the window to start, or press Open folder on the home screen.',
    servedText: 'Press Open folder on the home screen to start with your own folder.',
  },
];

function boxOf(element: Element): Box {
  const rect = element.getBoundingClientRect();
  return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
}

function sameBox(a: Box | null, b: Box | null): boolean {
  if (a === null || b === null) return a === b;
  return a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;
}

// The spotlight and its card, following the element (looked for again on every frame).
export function SpotlightCard({ selector, label, children }: { selector: string | null; label: string; children: ComponentChildren }) {
  const [box, setBox] = useState<Box | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const [cardHeight, setCardHeight] = useState(180);
  const scrolled = useRef<Element | null>(null);

  useEffect(() => {
    let frame = 0;
    // Undefined until the first frame, so that a step pointing at nothing lets go of the last step's element.
    let last: Box | null | undefined;
    const follow = () => {
      const element = selector ? document.querySelector(selector) : null;
      if (element && scrolled.current !== element) {
        scrolled.current = element;
        element.scrollIntoView({ block: 'nearest' });
      }
      const next = element ? boxOf(element) : null;
      if (last === undefined || !sameBox(next, last)) {
        last = next;
        setBox(next);
      }
      frame = requestAnimationFrame(follow);
    };
    follow();
    return () => cancelAnimationFrame(frame);
  }, [selector]);

  useLayoutEffect(() => {
    if (card.current) setCardHeight(card.current.offsetHeight);
  });

  const view = { width: window.innerWidth, height: window.innerHeight };
  const place = placeCard(box, { width: CARD_WIDTH, height: cardHeight }, view);
  const light = box ? spotlight(box) : null;
  return (
    <div class="tour-layer">
      {light ? (
        <div
          class="spotlight"
          style={{ left: `${light.left}px`, top: `${light.top}px`, width: `${light.width}px`, height: `${light.height}px` }}
        />
      ) : (
        <div class="dim-all" />
      )}
      <div ref={card} class="tour-card" role="dialog" aria-label={label} style={{ left: `${place.left}px`, top: `${place.top}px`, width: `${CARD_WIDTH}px` }}>
        {children}
      </div>
    </div>
  );
}

export function Welcome({ onTake, onSkip }: { onTake: () => void; onSkip: () => void }) {
  const take = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => take.current?.focus(), []);
  // Esc is the same as Skip, as it closes every dialog.
  useDialogKeys(box, onSkip);
  return (
    <div class="modal-backdrop" data-modal="true">
      <div ref={box} class="modal welcome" role="dialog" aria-modal="true" aria-labelledby="welcome-title">
        <div class="welcome-bars" aria-hidden="true">
          {GROUPS.slice(0, 7).map((group) => (
            <span key={group.id} style={{ background: group.colour }} />
          ))}
        </div>
        <h2 id="welcome-title">Welcome to Vorn Audio</h2>
        <p>A one-minute tour with a sample folder. You’ll click the real buttons as you go; nothing on your computer is read or changed.</p>
        <div class="dialog-buttons">
          <button type="button" onClick={onSkip}>
            Skip
          </button>
          <button ref={take} type="button" class="primary" onClick={onTake}>
            Take the tour
          </button>
        </div>
      </div>
    </div>
  );
}

export function Tour({ snapshot, step, onStep, onEnd }: { snapshot: Snapshot; step: number; onStep: (step: number) => void; onEnd: () => void }) {
  const current = TOUR_STEPS[step];
  const last = step === TOUR_STEPS.length - 1;
  const done = current?.doneWhen?.(snapshot) ?? false;

  useEffect(() => {
    if (done && !last) onStep(step + 1);
  }, [done, last, step]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onEnd();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onEnd]);

  if (!current) return null;
  const showNext = last || (!current.doneWhen && (current.readyWhen?.(snapshot) ?? true));
  return (
    <SpotlightCard selector={current.element} label={current.title}>
      {/* How the step moves on, for the browser tests: by the click it asks for, or by Next. */}
      <p class="tour-count" data-moves-on={current.doneWhen ? 'click' : 'next'}>{`${step + 1} of ${TOUR_STEPS.length}`}</p>
      <h2>{current.title}</h2>
      <p>{inWindow() ? current.text : (current.servedText ?? current.text)}</p>
      <div class="dialog-buttons">
        {last ? null : (
          <button type="button" onClick={onEnd}>
            End tour
          </button>
        )}
        {showNext ? (
          <button type="button" class="primary" onClick={() => (last ? onEnd() : onStep(step + 1))}>
            {last ? 'Done' : 'Next'}
          </button>
        ) : null}
      </div>
    </SpotlightCard>
  );
}
