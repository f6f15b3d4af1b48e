// The loudness part of the rule editor: the target (none, a broadcast or streaming preset, or the user's own
// numbers), what it applies to, its limits, and the true-peak ceiling with or without a target.

import type { AppliesTo, DeliverySpec, LoudnessPreset } from '../../records/delivery_records';
import {
  chooseNoLoudness,
  chooseOwnNumbers,
  choosePreset,
  loudnessChoice,
  setDialogueGated,
  setLoudnessAppliesTo,
  setLoudnessLimit,
  setTarget,
  setTolerance,
  setTruePeakMax,
  setTruePeakTolerance,
} from './spec_edit';
import { CheckRow, NumberBox } from './rule_fields';

const NONE = 'none';
const OWN = 'own';
const STREAMING_NOTE = ' Streaming services turn louder masters down rather than reject them: treat this as a guide.';

export function LoudnessRules({ spec, presets, onEdit }: { spec: DeliverySpec; presets: readonly LoudnessPreset[]; onEdit: (spec: DeliverySpec) => void }) {
  const choice = loudnessChoice(spec, presets);
  const selected = choice.kind === 'preset' ? choice.preset.id : choice.kind;
  const loudness = spec.loudness;
  const pick = (value: string) => {
    if (value === NONE) return onEdit(chooseNoLoudness(spec));
    if (value === OWN) return onEdit(chooseOwnNumbers(spec));
    const preset = presets.find((item) => item.id === value);
    if (preset) onEdit(choosePreset(spec, preset));
  };
  const group = (kind: LoudnessPreset['kind'], label: string) => (
    <optgroup label={label}>
      {presets
        .filter((preset) => preset.kind === kind)
        .map((preset) => (
          <option key={preset.id} value={preset.id}>{`${preset.name}: ${preset.targetLufs} LUFS`}</option>
        ))}
    </optgroup>
  );
  return (
    <fieldset class="rule-section">
      <legend>Loudness</legend>
      <label class="field">
        <span>Target</span>
        <select value={selected} onChange={(event) => pick(event.currentTarget.value)}>
          <option value={NONE}>No loudness rule</option>
          {group('broadcast', 'Broadcast')}
          {group('streaming', 'Streaming')}
          <option value={OWN}>My own numbers</option>
        </select>
      </label>
      {choice.kind === 'preset' ? <p class="hint">{choice.preset.note + (choice.preset.kind === 'streaming' ? STREAMING_NOTE : '')}</p> : null}
      {loudness ? (
        <>
          <label class="field">
            <span>Applies to</span>
            <select value={loudness.appliesTo} onChange={(event) => onEdit(setLoudnessAppliesTo(spec, event.currentTarget.value as AppliesTo))}>
              <option value="mixes">Mixes and versions (not stems)</option>
              <option value="all">Every file, stems too</option>
            </select>
          </label>
          <div class="rule-numbers">
            <NumberBox label="Integrated loudness" unit="LUFS" value={loudness.targetLufs} onValue={(value) => onEdit(setTarget(spec, value))} />
            <NumberBox label="Allowed either side" unit="LU" value={loudness.toleranceLu} onValue={(value) => onEdit(setTolerance(spec, value))} />
            <NumberBox label="True peak at most" unit="dBTP" value={spec.truePeak?.maxDbtp ?? null} onValue={(value) => onEdit(setTruePeakMax(spec, value))} />
          </div>
          <div class="rule-numbers">
            <NumberBox label="Loudest 3 s at most (short-term)" unit="LUFS" value={loudness.maxShortTermLufs} onValue={(value) => onEdit(setLoudnessLimit(spec, 'maxShortTermLufs', value))} />
            <NumberBox label="Loudness range at least" unit="LU" value={loudness.minRangeLu} onValue={(value) => onEdit(setLoudnessLimit(spec, 'minRangeLu', value))} />
            <NumberBox label="Loudness range at most" unit="LU" value={loudness.maxRangeLu} onValue={(value) => onEdit(setLoudnessLimit(spec, 'maxRangeLu', value))} />
          </div>
          <CheckRow label="Measured on dialogue (dialogue-gated)" checked={loudness.dialogueGated === true} onChange={(on) => onEdit(setDialogueGated(spec, on))} />
          {loudness.dialogueGated ? (
            <p class="hint">Vorn can’t pick out dialogue yet: this rule will say “couldn’t measure” (never a pass) and show the whole programme’s loudness beside it.</p>
          ) : null}
        </>
      ) : (
        <NumberBox label="True peak at most (without a loudness target)" unit="dBTP" value={spec.truePeak?.maxDbtp ?? null} onValue={(value) => onEdit(setTruePeakMax(spec, value))} />
      )}
      {spec.truePeak ? (
        <NumberBox label="True peak: over the ceiling allowed" unit="dB" value={spec.truePeak.toleranceDb ?? null} onValue={(value) => onEdit(setTruePeakTolerance(spec, value))} />
      ) : null}
    </fieldset>
  );
}
