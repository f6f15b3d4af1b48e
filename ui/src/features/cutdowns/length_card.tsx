// One length's card: the offered edits, the cut line over the song's bars, the joins with their judged words, the
// audition, Try another, the nudges, the mark and its word, and the marks of the edit shown.

import type { AskChange } from '../../bridge/cutdowns_api';
import type { BarSegment, CutdownNote, PreviewLength } from '../../records/cutdown_records';
import {
  MARK_WORDS,
  MIX_NAMES,
  barOfMoment,
  barsText,
  candidatesOf,
  heardSummary,
  joinWord,
  lengthKey,
  madeOtherText,
  marksOf,
  momentText,
  musicSecs,
  noteText,
  nudged,
  pickedOf,
  shownSegments,
  type CutdownMemory,
} from './cutdowns';
import type { CutdownsController, CutdownsView } from './cutdowns_controller';
import { PlayableWaveform } from '../../common/audio_waveform';

const ASKS: readonly [AskChange, string][] = [
  ['any', 'Any other edit'],
  ['start', 'A different start'],
  ['ending', 'A different ending'],
  ['fewerJoins', 'Fewer joins'],
];

// Bar b at 100×b/(bars−1) % of the line's width.
function at(bar: number, barCount: number): string {
  return `${(100 * bar) / Math.max(1, barCount)}%`;
}

function CutLine({ segments, barCount, heard, marks }: { segments: readonly BarSegment[]; barCount: number; heard: readonly boolean[]; marks: readonly number[] }) {
  return (
    <div class="cut-line" aria-hidden="true">
      {marks.map((bar, i) => (
        <span key={`mark-${i}-${bar}`} class="cut-mark" style={{ left: at(bar, barCount) }} />
      ))}
      {segments.map(([a, b], i) => (
        <span key={`${a}-${b}`} class="cut-kept" style={{ left: at(a, barCount), width: at(b - a, barCount) }}>
          {i > 0 ? <span class={heard[i - 1] ? 'cut-join cut-heard' : 'cut-join'} title={heard[i - 1] ? `Join ${i} may be heard` : undefined} /> : null}
        </span>
      ))}
    </div>
  );
}

function Joins({ length, segments, view, controller, busy }: { length: number; segments: readonly BarSegment[]; view: CutdownsView; controller: CutdownsController; busy: boolean }) {
  const memory = view.memory as CutdownMemory;
  const made = memory.heard[lengthKey(length)];
  const heardShown = made?.candidate && made.candidate.segments.join() === segments.join();
  return (
    <ul class="cut-joins">
      {segments.slice(1).map((next, i) => {
        const end = segments[i]?.[1] ?? 0;
        const earlier = nudged(segments, i, -1);
        const later = nudged(segments, i, 1);
        return (
          <li key={`${end}-${next[0]}`}>
            {`Join ${i + 1} · bar ${end} → ${next[0] + 1}`}
            {heardShown && made ? <span class="quiet">{` ${joinWord(made, i)}`}</span> : null}{' '}
            <button type="button" class="icon-button" title="A bar earlier" aria-label={`Join ${i + 1} a bar earlier`} disabled={busy || !earlier} onClick={() => controller.nudge(length, earlier)}>
              ◀
            </button>
            <button type="button" class="icon-button" title="A bar later" aria-label={`Join ${i + 1} a bar later`} disabled={busy || !later} onClick={() => controller.nudge(length, later)}>
              ▶
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function MarkPrompt({ view, controller }: { view: CutdownsView; controller: CutdownsController }) {
  const prompt = view.prompt;
  if (!prompt) return null;
  return (
    <div class="cut-prompt" role="group" aria-label="What was it?">
      <span>{`Marked at ${momentText(prompt.note.time ?? 0)}. What was it?`}</span>
      {MARK_WORDS.map((word) => (
        <button key={word} type="button" onClick={() => void controller.markWord(word)}>
          {word}
        </button>
      ))}
      <button type="button" onClick={() => void controller.markWord(null)}>
        No word
      </button>
    </div>
  );
}

export function LengthCard({ entry, view, controller, busy, included, onInclude }: { entry: PreviewLength; view: CutdownsView; controller: CutdownsController; busy: boolean; included: boolean; onInclude: (on: boolean) => void }) {
  const memory = view.memory as CutdownMemory;
  const length = entry.length;
  const key = lengthKey(length);
  const title = `${key} s`;
  if (entry.refused !== null) {
    return (
      <section class="cut-card" aria-label={`${title} edit`}>
        <h3>{title}</h3>
        <p>{`No ${key} s cutdown: ${entry.refused.replace(/\.$/, '')}.`}</p>
      </section>
    );
  }
  const candidates = candidatesOf(memory, length);
  const picked = pickedOf(memory, length);
  const selected = candidates[picked.candidate];
  const segments = shownSegments(memory, length);
  const made = memory.heard[key];
  const heardJoins = (made?.judge?.joins ?? []).map((j) => j.heard);
  const barCount = Math.max(1, memory.preview.bars.length - 1);
  const music = musicSecs(memory.preview.bars, segments);
  const marks = marksOf(view.notes, length, segments);
  const playing = controller.playing(length);
  const auditioning = typeof view.busy === 'object' && view.busy?.kind === 'audition' && view.busy.length === length;
  const asking = typeof view.busy === 'object' && view.busy?.kind === 'another' && view.busy.length === length;
  const extras = memory.extra[key] ?? [];
  const other = made ? madeOtherText(made, selected?.segments ?? segments) : null;
  const heardPath = view.heardPath[key];
  const before = view.before[key];
  return (
    <section class="cut-card" aria-label={`${title} edit`} data-length={key}>
      <header class="cut-card-head">
        <h3>{title}</h3>
        {selected ? <span class={selected.confidence === 'Likely' ? 'badge-soft good' : 'badge-soft'}>{selected.confidence}</span> : null}
        {picked.segments ? <span class="badge-soft">Your edit</span> : null}
        {entry.learnt ? <span class="badge-soft" title="Vorn put the edits you usually choose first. Your choices stay on this computer.">Learnt from your edits</span> : null}
        {!included ? <span class="quiet">Not ticked: won't be made</span> : null}
        <label class="cut-include">
          <input type="checkbox" checked={included} disabled={busy} onChange={(event) => onInclude(event.currentTarget.checked)} /> Include
        </label>
      </header>
      {candidates.length > 1 ? (
        <div class="cut-choices" role="radiogroup" aria-label={`${title} edits`}>
          {candidates.map((c, i) => (
            <label key={`${i}-${c.segments.join()}`}>
              <input type="radio" name={`cut-${key}`} checked={picked.candidate === i} disabled={busy} onChange={() => controller.pick(length, i)} />{' '}
              {c.asked ? `${c.kind} · bars ${barsText(c.segments)}` : c.kind}
            </label>
          ))}
        </div>
      ) : null}
      <CutLine segments={segments} barCount={barCount} heard={heardJoins} marks={marks.flatMap((n) => barOfMoment(memory.preview.bars, segments, n.time ?? 0) ?? [])} />
      <p class="cut-bars">
        {`Bars ${barsText(segments)}`} <span class="quiet">{`${music.toFixed(1)} s of music, lands on ${key} s${length === 15 ? ', best effort: check by ear' : ''}`}</span>
      </p>
      <Joins length={length} segments={segments} view={view} controller={controller} busy={busy} />
      <div class="button-row cut-actions">
        <button type="button" class="primary" disabled={busy && !playing} onClick={() => void controller.listen(length)}>
          {auditioning ? 'Cutting…' : playing ? 'Stop' : `Listen (${MIX_NAMES[memory.listenMix]})`}
        </button>
        {playing && made ? (
          <button type="button" title="Keep a marker at this moment (M)" onClick={() => void controller.mark(length)}>
            Mark it
          </button>
        ) : null}
        {picked.segments ? (
          <button type="button" disabled={busy} onClick={() => controller.nudge(length, null)}>
            Back to Vorn's edit
          </button>
        ) : null}
      </div>
      {heardPath && made ? (
        <div class="cut-heard-wave">
          <p class="quiet">{`Heard · bars ${barsText(heardPath.segments)} · ${heardPath.mix}`}</p>
          <PlayableWaveform id={`cutdown-${key}`} path={heardPath.path} name={`${key} s cutdown · ${heardPath.mix}`} label={`Waveform of the ${key} s edit heard`} />
        </div>
      ) : null}
      {before ? (
        <div class="cut-heard-wave">
          <p class="quiet">{`Before · bars ${barsText(before.segments)} · ${before.mix}`}</p>
          <PlayableWaveform id={`cutdown-before-${key}`} path={before.path} name={`${key} s cutdown before · ${before.mix}`} label={`Waveform of the ${key} s edit heard before`} />
        </div>
      ) : null}
      {made ? <p class="cut-summary">{heardSummary(made)}</p> : null}
      {other ? <p class="cut-summary">{other}</p> : null}
      {made?.facts && made.facts.length > 0 ? (
        <ul class="cut-facts">
          {made.facts.map((fact) => (
            <li key={fact}>{fact}</li>
          ))}
        </ul>
      ) : null}
      {entry.more === 0 && extras.length === 0 ? (
        <p class="quiet">{`These are the only ${key} s edits of this song that pass Vorn's rules.`}</p>
      ) : (
        <div class="button-row cut-another" role="group" aria-label={`Try another ${key} s edit`}>
          <span>Try another:</span>
          {ASKS.map(([change, label]) => {
            const oneStretch = change === 'fewerJoins' && segments.length < 2;
            return (
              <button key={change} type="button" disabled={busy || oneStretch} title={oneStretch ? 'This edit is one unbroken stretch: there are no joins to take out' : undefined} onClick={() => void controller.another(length, change)}>
                {label}
              </button>
            );
          })}
          {asking ? (
            <>
              <span class="quiet">Cutting and checking…</span>
              <button type="button" onClick={() => controller.stop()}>
                Stop
              </button>
            </>
          ) : null}
        </div>
      )}
      {asking ? <p class="quiet">Vorn cuts the next edit in its own order and checks every join before it offers it. One that fails a check is never offered.</p> : null}
      {memory.noOther[key] ? <p role="status">{memory.noOther[key]}</p> : null}
      {view.prompt?.length === length ? <MarkPrompt view={view} controller={controller} /> : null}
      {marks.length > 0 ? <p class="cut-marks">{`Your marks: ${marks.map((n: CutdownNote) => noteText(n)).join(' · ')}`}</p> : null}
      {entry.notes.map((note) => (
        <p key={note} class="quiet">
          {note}
        </p>
      ))}
    </section>
  );
}
