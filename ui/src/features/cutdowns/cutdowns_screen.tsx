// The Cutdowns screen: 60, 30 and 15 second edits, or any length, cut from one track's folder of stems on whole
// bars, auditioned, tried again, nudged and marked, then made into a new folder beside the stems, with its undo.

import { useEffect, useMemo } from 'preact/hooks';
import { errorText, inWindow } from '../../bridge/bridge';
import { ToldLine, titleTakesLostFocus } from '../../common/announce';
import { useModel } from '../../common/hooks';
import { letterOf } from '../../common/key_repeat';
import { dialogOpen } from '../../common/modal';
import { usePlayers, usePlayerState } from '../../common/players';
import { useStore } from '../../common/store';
import { TrackDetailsStrip, useConfirmedTags } from '../../common/track_details_strip';
import { fileOrderCompare, lastPart } from '../../common/format';
import { filesOf } from '../../app/derive';
import { dropInvitation } from '../../app/drop';
import type { Snapshot } from '../../app/model';
import { CutdownsController, type Reading } from './cutdowns_controller';
import { STANDARD_LENGTHS, effectiveLengths, goRowText, lengthKey, makeButtonText, makeLengths, type CutdownMemory } from './cutdowns';
import { LengthCard } from './length_card';
import { MadeView, WhatNext, WhatToMake } from './made_view';
import { CutdownsHead, FoundEdits, LeftOut, SongMap, StemsLoaded } from './track_parts';
import './cutdowns.css';

const INTRO =
  '60, 30 and 15 second edits, or any length, cut from the stems on whole bars, keeping the hook whole and ending on a real ending, as Full, Instrumental and Underscore from one edit. Your stems are only read.';

let shared: CutdownsController | null = null;

function readingOf(snapshot: Snapshot): Reading {
  const page = snapshot.page;
  if (page.scanning) return { state: 'reading', done: page.done, total: page.total, found: page.found, message: null };
  if (page.summary?.cancelled) return { state: 'stopped', done: page.done, total: page.total, found: page.found, message: null };
  if (!page.summary && page.error) return { state: 'failed', done: 0, total: 0, found: 0, message: page.error };
  return { state: 'read', done: page.done, total: page.total, found: page.found, message: null };
}

function Steps({ memory, heard }: { memory: CutdownMemory | null; heard: boolean }) {
  const done = [true, memory !== null, heard || memory?.phase === 'done', memory?.phase === 'done'];
  const current = done.indexOf(false);
  return (
    <ol class="cut-steps" aria-label="Steps">
      {['Choose stems', 'Find edits', 'Listen', 'Make'].map((name, i) => (
        <li key={name} class={done[i] ? 'step done' : i === current ? 'step current' : 'step'} aria-current={i === current ? 'step' : undefined}>
          {name}
        </li>
      ))}
    </ol>
  );
}

export function CutdownsScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const players = usePlayers();
  const controller = useMemo(() => (shared ??= new CutdownsController(() => model.bridge, players)), [model, players]);
  const view = useStore(controller.store, (v) => v);
  usePlayerState((states) => states.program.playingId);
  // The program's player failing under an audition is said here; one that fell back to the window still played.
  const playerError = usePlayerState((states) => (states.program.fellBack ? null : states.program.error));
  const bridge = model.bridge;
  const source = snapshot.page.source;
  const root = source && !source.fromZip ? source.root : null;
  const reading = readingOf(snapshot);
  const tags = useConfirmedTags(root);

  useEffect(() => {
    if (root) void controller.open(root);
  }, [root, controller]);
  // The button that chose the stems goes away as they open: the track's title takes the focus it left.
  useEffect(() => {
    if (!root) return undefined;
    const frame = window.requestAnimationFrame(titleTakesLostFocus);
    return () => window.cancelAnimationFrame(frame);
  }, [root]);
  useEffect(() => controller.setReading(reading), [reading.state, reading.done, controller]);
  useEffect(() => () => controller.leave(), [controller]);

  const memory = view.root === root ? view.memory : null;
  const busy = view.busy !== null || memory?.stale != null || reading.state === 'reading';

  // M marks the moment of the cutdown playing.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (letterOf(event) !== 'm') return;
      if (event.defaultPrevented || event.repeat || event.ctrlKey || event.metaKey || event.altKey || dialogOpen()) return;
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || ['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName))) return;
      const playing = players.states.program.playingId;
      if (!playing?.startsWith('cutdown-') || !memory) return;
      const length = memory.preview.lengths.find((l) => `cutdown-${lengthKey(l.length)}` === playing);
      if (length) void controller.mark(length.length);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [memory, controller, players]);

  const chooseFolder = () => void model.pickAndOpen(() => bridge.pickFolder(), { stay: true });
  const chooseFiles = () => void model.pickAndOpen(() => bridge.pickAudioFiles("Choose the track's stems (select several)"), { stay: true });
  const chooseButton = bridge.isDemo ? 'Open the demo stems' : 'Choose a folder of stems';

  if (!source || !root) {
    return (
      <section class="screen cutdowns" data-screen-body="cutdowns">
        <header class="screen-head">
          <p class="eyebrow">Cutdowns</p>
          <h1>Choose a track's stems</h1>
          {source?.fromZip ? <p>Cutdowns are cut from a folder of stems, not a zip. Unzip it, then choose the folder.</p> : <p>{INTRO}</p>}
        </header>
        <div class="button-row">
          <button type="button" class="primary" onClick={chooseFolder}>
            {source?.fromZip ? 'Choose stems' : chooseButton}
          </button>
          {!bridge.isDemo && !source?.fromZip ? (
            <button type="button" onClick={chooseFiles}>
              Choose audio files
            </button>
          ) : null}
        </div>
        <p class="quiet">
          {dropInvitation(
            { idle: 'or drop a folder, or the stems themselves, anywhere in this window', over: 'Drop them anywhere in the window.', served: 'or choose the stems themselves' },
            snapshot.frame.dragOver,
            inWindow(),
          )}
        </p>
      </section>
    );
  }

  const ticked = memory?.lengths ?? view.lengths;
  const other = memory?.other ?? view.other;
  const setTicked = (length: number, on: boolean) => controller.setLengths(STANDARD_LENGTHS.filter((l) => (l === length ? on : ticked.includes(l))), other);
  const effective = effectiveLengths(ticked, other);
  const toMake = memory ? makeLengths(memory) : [];
  const audio = filesOf(snapshot.page).filter((asset) => asset.kind === 'audio').sort((a, b) => fileOrderCompare(a.fileName, b.fileName));
  const heardAny = memory !== null && Object.keys(memory.heard).length > 0;
  const finding = view.busy === 'finding';
  const making = view.busy === 'making';
  const findLabel = finding ? 'Listening to the track…' : memory ? 'Find edits again' : 'Find edits';
  const include = (length: number, on: boolean) => {
    if ((STANDARD_LENGTHS as readonly number[]).includes(length)) setTicked(length, on);
    else controller.setLengths(ticked, on ? String(length) : '');
  };

  return (
    <section class="screen cutdowns" data-screen-body="cutdowns">
      <nav class="cut-crumb" aria-label="Cutdowns folder">
        <span>{`Cutdowns / ${lastPart(root)}`}</span>
        <button type="button" class="link" disabled={view.busy !== null} onClick={chooseFolder}>
          Change stems
        </button>
        {!bridge.isDemo ? (
          <button type="button" class="link" disabled={view.busy !== null} onClick={chooseFiles}>
            Choose files
          </button>
        ) : null}
      </nav>
      <TrackDetailsStrip track={root} word="cutdowns" />
      <Steps memory={memory} heard={heardAny} />
      <CutdownsHead memory={memory} title={lastPart(root)} />
      <StemsLoaded audio={audio} reading={reading} />
      {view.error ? (
        <p class="error-text banner-error" role="alert">
          {view.error}
        </p>
      ) : null}
      {playerError && !view.error && memory ? (
        <p class="error-text banner-error" role="alert" data-cut="player-error">
          {playerError}
        </p>
      ) : null}
      {memory?.stale ? (
        <div class="banner banner-notice" role="alert">
          <span class="banner-text">{memory.stale}</span>
          <button type="button" disabled={reading.state === 'reading'} onClick={() => void controller.findEdits()}>
            {reading.state === 'reading' ? 'Waiting for the stems…' : 'Find edits again'}
          </button>
        </div>
      ) : null}
      {memory?.phase === 'done' ? (
        <>
          <MadeView
          memory={memory}
          busy={busy}
          onReveal={() => void bridge.reveal(memory.run?.result.outDir ?? root).catch((failure: unknown) => model.showError(errorText(failure)))}
          onUndo={() => void controller.undo()}
          onBack={() => controller.backToEdits()}
          />
          <WhatNext
            onStems={() => {
              // Send stems is the Deliver screen's stems mode; a folder not scanned yet is scanned first.
              if (!snapshot.page.summary) return model.goTo('scan');
              model.setDeliverMode('stems');
              model.goTo('deliver');
            }}
            onCheck={() => model.goTo('delivery')}
          />
        </>
      ) : (
        <>
          <fieldset class="cut-lengths" data-guide="cutdown-lengths" disabled={finding || making}>
            <legend>Lengths</legend>
            <div class="cut-row">
              {STANDARD_LENGTHS.map((length) => (
                <label key={length}>
                  <input type="checkbox" checked={ticked.includes(length)} onChange={(event) => setTicked(length, event.currentTarget.checked)} /> {`${length} s${length === 15 ? ' (best effort)' : ''}`}
                </label>
              ))}
              <label>
                Other <input type="number" class="cut-other" min={5} max={300} step={1} placeholder="45" value={other} onInput={(event) => controller.setLengths(ticked, event.currentTarget.value)} /> s
              </label>
            </div>
            {memory ? (
              <div class="cut-row" role="radiogroup" aria-label="Listen to">
                <span>Listen to</span>
                {memory.preview.mixTypes.map(([mix, made]) => (
                  <label key={mix}>
                    <input type="radio" name="cut-listen" checked={memory.listenMix === mix} disabled={!made} onChange={() => controller.update({ listenMix: mix })} /> {mix === 'full' ? 'Full' : mix === 'instrumental' ? 'Instrumental' : 'Underscore'}
                  </label>
                ))}
              </div>
            ) : null}
          </fieldset>
          <div class="button-row cut-find">
            {view.busy === 'waiting' ? (
              <>
                <button type="button" class="primary" disabled>
                  {`Starts when the stems are read · ${reading.total > 0 ? `${reading.done} of ${reading.total}` : `${reading.found} found`}`}
                </button>
                <button type="button" onClick={() => controller.stop()}>
                  Cancel
                </button>
              </>
            ) : (
              <button type="button" class="primary" disabled={view.busy !== null || effective.length === 0} onClick={() => void controller.findEdits()}>
                {findLabel}
              </button>
            )}
            {finding ? (
              <button type="button" onClick={() => controller.stop()}>
                Stop
              </button>
            ) : null}
            <button type="button" disabled={view.busy !== null} onClick={() => void controller.shareNotes()}>
              Share my notes…
            </button>
          </div>
          {finding ? <p class="quiet">Vorn maps the bars, sections, hook and ending from the stems. The first time takes a while on a long track; after that it's remembered.</p> : null}
          {memory && reading.state === 'reading' ? <p class="quiet">{`Listen, Try another and Make wait until the stems are read · ${reading.done} of ${reading.total}`}</p> : null}
          {memory && view.found ? <FoundEdits memory={memory} /> : null}
          {memory ? <LeftOut names={memory.preview.leftOut} /> : null}
          {memory ? <SongMap memory={memory} /> : null}
          {memory?.preview.lengths.map((entry) => (
            <LengthCard key={entry.length} entry={entry} view={view} controller={controller} busy={busy} included={effective.includes(entry.length)} onInclude={(on) => include(entry.length, on)} />
          ))}
          {memory ? <WhatToMake memory={memory} busy={busy} onChange={(change) => controller.update(change)} onPickSpec={() => void controller.pickSpec()} onClearSpec={() => controller.clearSpec()} /> : null}
          {memory ? (
            <div class="cut-go">
              <p>
                {goRowText(toMake.length, memory.mixes)} <span class="quiet">→ a new folder beside the stems · undo any time</span>
              </p>
              <div class="button-row">
                <button type="button" class="primary" disabled={busy || memory.mixes.length === 0 || toMake.length === 0} onClick={() => void controller.make(tags)}>
                  {makeButtonText(toMake.length, making)}
                </button>
                {making ? (
                  <button type="button" onClick={() => controller.stop()}>
                    Stop
                  </button>
                ) : null}
              </div>
              {making && view.note ? <p role="status">{view.note}</p> : null}
            </div>
          ) : null}
        </>
      )}
      {view.said ? <ToldLine class="cut-said" text={view.said} /> : null}
    </section>
  );
}
