// What the run made: the folder beside the stems with its files, each edit's joins and ending, the lengths that
// couldn't be made, the way to the folder and the undo; and the choices of what to make before a run.

import { ResultHeading } from '../../common/announce';
import { RevealButton } from '../../common/run_pieces';
import { countText } from '../../common/format';
import type { MixId } from '../../records/cutdown_records';
import { FORMATS, MIX_IDS, MIX_NAMES, lengthKey, madeEditText, playableFiles, specLineText, type CutdownMemory } from './cutdowns';
import { lastPart } from '../../common/format';
import { PlayableWaveform } from '../../common/audio_waveform';
import type { SampleFormat } from '../../bridge/cutdowns_api';

export function MadeView({ memory, onReveal, onUndo, onBack, busy }: { memory: CutdownMemory; onReveal: () => void; onUndo: () => void; onBack: () => void; busy: boolean }) {
  const run = memory.run;
  if (!run) return null;
  const { result } = run;
  const edits = result.edits.length;
  let lead = `${countText(result.files.length, 'file')} in a new folder beside the track. Your stems weren't changed.`;
  if (run.verdict) lead += run.passed === null ? ` ${run.verdict}` : ` Checked against ${memory.spec?.name ?? 'the spec'}: ${run.verdict}`;
  const refusedHere = new Set(result.refused.map((r) => r.length));
  const refusedBefore = memory.preview.lengths.filter((l) => l.refused !== null && !refusedHere.has(l.length));
  const title = edits > 0 ? `${countText(edits, 'cutdown')} made` : 'Mixes made';
  return (
    <section class="cut-made" aria-label="Cutdowns made">
      <ResultHeading text={title} said={`${title}. ${lead}`} of={run} />
      <p>{lead}</p>
      <p class="mono cut-folder" data-made="folder">
        {result.outDir}
      </p>
      <div class="button-row">
        <RevealButton onClick={onReveal} />
        <button type="button" disabled={busy} onClick={onUndo}>
          Undo
        </button>
      </div>
      <ul class="cut-made-edits">
        {result.edits.map((edit) => (
          <li key={`${edit.length}-${edit.bars}`}>
            <p>{madeEditText(edit)}</p>
            {(edit.facts ?? []).map((fact) => (
              <p key={fact} class="quiet">
                {fact}
              </p>
            ))}
            <p class="quiet">{edit.files.join(' · ')}</p>
          </li>
        ))}
      </ul>
      <MadeFiles outDir={result.outDir} files={result.files} />
      {result.refused.map((r) => (
        <p key={`refused-${r.length}`}>{r.why}</p>
      ))}
      {refusedBefore.map((l) => (
        <p key={`before-${l.length}`}>{`No ${lengthKey(l.length)} s cutdown: ${(l.refused ?? '').replace(/\.$/, '')}.`}</p>
      ))}
      {result.notes.map((note) => (
        <p key={note} class="quiet">
          {note}
        </p>
      ))}
      <p>{`The edit list is in the folder ("Cutdowns edit list.csv")${run.receipt ? ', and in the check receipt' : ''}.`}</p>
      <div class="button-row">
        <button type="button" onClick={onBack}>
          Back to the edits
        </button>
      </div>
    </section>
  );
}

export function WhatToMake({ memory, busy, onChange, onPickSpec, onClearSpec }: { memory: CutdownMemory; busy: boolean; onChange: (change: Partial<CutdownMemory>) => void; onPickSpec: () => void; onClearSpec: () => void }) {
  const offers = new Map(memory.preview.mixTypes.map(([mix, made, why]) => [mix, { made, why }] as const));
  const toggle = (mix: MixId, on: boolean) => onChange({ mixes: MIX_IDS.filter((m) => (m === mix ? on : memory.mixes.includes(m))) });
  return (
    <fieldset class="cut-make" disabled={busy}>
      <legend>What to make</legend>
      <div class="cut-row">
        {MIX_IDS.map((mix) => {
          const offer = offers.get(mix);
          const available = offer?.made !== false;
          return (
            <label key={mix}>
              <input type="checkbox" checked={available && memory.mixes.includes(mix)} disabled={!available} onChange={(event) => toggle(mix, event.currentTarget.checked)} />{' '}
              {available ? MIX_NAMES[mix] : `${MIX_NAMES[mix]} (${offer?.why ?? 'not available'})`}
            </label>
          );
        })}
      </div>
      <div class="cut-row">
        <label>
          <input type="checkbox" checked={memory.stems} onChange={(event) => onChange({ stems: event.currentTarget.checked })} /> Every stem, cut the same way
        </label>
        <label>
          <input type="checkbox" checked={memory.fullLength} onChange={(event) => onChange({ fullLength: event.currentTarget.checked })} /> Full-length mixes too
        </label>
      </div>
      <div class="cut-row">
        <label>
          Title in file names{' '}
          <input type="text" value={memory.title} placeholder={memory.preview.track} onInput={(event) => onChange({ title: event.currentTarget.value })} />
        </label>
        <label>
          Format{' '}
          <select value={memory.format} onChange={(event) => onChange({ format: event.currentTarget.value as SampleFormat })}>
            {FORMATS.map(([format, name]) => (
              <option key={format} value={format}>
                {name}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div class="cut-row cut-spec">
        {memory.spec ? (
          <>
            <span title={memory.spec.path}>{specLineText(memory.spec)}</span>
            <button type="button" onClick={onClearSpec}>
              No spec
            </button>
          </>
        ) : (
          <button type="button" onClick={onPickSpec}>
            Name and check them by a spec…
          </button>
        )}
      </div>
    </fieldset>
  );
}

// Each made audio file with its waveform, to play through the program's player (or the page's own where it has no
// device).
function MadeFiles({ outDir, files }: { outDir: string; files: readonly string[] }) {
  const paths = playableFiles(outDir, files);
  if (paths.length === 0) return null;
  return (
    <ul class="cut-made-files" aria-label="Made files">
      {paths.map((path) => {
        const name = lastPart(path);
        return (
          <li key={path}>
            <span class="file-name" title={name}>
              {name}
            </span>
            <PlayableWaveform id={`cutdown-made:${path}`} path={path} name={name} label={`Waveform of ${name}`} height={28} />
          </li>
        );
      })}
    </ul>
  );
}

// The steps after making: the stems sent as they are, or the cutdowns folder checked.
export function WhatNext({ onStems, onCheck }: { onStems: () => void; onCheck: () => void }) {
  return (
    <section class="cut-next" aria-label="What next?">
      <h3>What next?</h3>
      <div class="cut-row">
        <button type="button" onClick={onStems}>
          Send stems
        </button>
        <span class="quiet">This track's stems from bar 1, the same length, named, with an info sheet.</span>
      </div>
      <div class="cut-row">
        <button type="button" onClick={onCheck}>
          Check a delivery
        </button>
        <span class="quiet">Check the cutdowns folder against a brief or spec.</span>
      </div>
    </section>
  );
}
