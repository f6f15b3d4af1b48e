// The rule editor of the spec card: every rule of a delivery spec, top to bottom as the card lists them. Each
// control hands the whole new spec to `onEdit`; the edits themselves are in spec_edit.ts beside it.

import { sampleRateText } from '../../common/format';
import type { DeliverySpec, LoudnessPreset } from '../../records/delivery_records';
import { BIT_DEPTHS, bitDepthText, CHANNELS, FORMATS, namingCaution, SAMPLE_RATES, VERSION_KINDS, versionLabel } from './delivery_words';
import {
  setIncludeStems,
  setLengthVarianceSecs,
  setNaming,
  setNullLimit,
  setNullTest,
  toggled,
  toggleVersion,
} from './spec_edit';
import { LoudnessRules } from './rule_editor_loudness';
import { QualityRules, SeverityRules, TagRules } from './rule_editor_checks';
import { CheckRow, Chips, NumberBox } from './rule_fields';

export interface RuleSection {
  spec: DeliverySpec;
  onEdit: (spec: DeliverySpec) => void;
}

export function NamingCaution({ pattern }: { pattern: string }) {
  const caution = namingCaution(pattern);
  return caution ? (
    <p class="note" data-naming-caution>
      {caution}
    </p>
  ) : null;
}

function FileRules({ spec, onEdit }: RuleSection) {
  const audio = spec.audio;
  const edit = (next: Partial<DeliverySpec['audio']>) => onEdit({ ...spec, audio: { ...audio, ...next } });
  return (
    <fieldset class="rule-section">
      <legend>Files</legend>
      <Chips label="Sample rate" options={SAMPLE_RATES.map((rate) => [rate, sampleRateText(rate)] as [number, string])} chosen={audio.sampleRates} onToggle={(rate, on) => edit({ sampleRates: toggled(audio.sampleRates, rate, on, SAMPLE_RATES) })} />
      <Chips label="Bit depth" options={BIT_DEPTHS.map((depth) => [depth, bitDepthText(depth)] as [number, string])} chosen={audio.bitDepths} onToggle={(depth, on) => edit({ bitDepths: toggled(audio.bitDepths, depth, on, BIT_DEPTHS) })} />
      <Chips label="Format" options={FORMATS} chosen={audio.formats} onToggle={(format, on) => edit({ formats: toggled(audio.formats, format, on, FORMATS.map(([id]) => id)) })} />
      <Chips label="Channels" options={CHANNELS} chosen={audio.channels} onToggle={(channels, on) => edit({ channels: toggled(audio.channels, channels, on, CHANNELS.map(([id]) => id)) })} />
      <p class="hint">Nothing chosen in a row means any is fine.</p>
      <label class="field">
        <span>Naming pattern</span>
        <input type="text" placeholder="Off, or e.g. {title}_{version}_{bpm}BPM" value={spec.naming?.pattern ?? ''} onInput={(event) => onEdit(setNaming(spec, event.currentTarget.value))} />
      </label>
      <NamingCaution pattern={spec.naming?.pattern ?? ''} />
      <CheckRow label="Check stem names too" checked={spec.naming?.includeStems ?? false} disabled={!spec.naming} onChange={(on) => onEdit(setIncludeStems(spec, on))} />
      <p class="hint">Fields: {'{title} {version} {bpm} {key} {n} {isrc} {any}'}. Everything else must match as written (capitals don’t matter).</p>
    </fieldset>
  );
}

function PackageRules({ spec, onEdit }: RuleSection) {
  return (
    <fieldset class="rule-section">
      <legend>Package</legend>
      <Chips label="Every track must have" options={VERSION_KINDS.map((kind) => [kind, versionLabel(kind)] as [typeof kind, string])} chosen={spec.versions} onToggle={(kind, on) => onEdit(toggleVersion(spec, kind, on))} />
      <CheckRow label="Stems for every track" checked={spec.requireStems} onChange={(on) => onEdit({ ...spec, requireStems: on })} />
      <NumberBox label="Versions within (of the full mix; cutdowns of 60/30/15 s)" unit="s" value={spec.maxLengthVarianceSecs} onValue={(value) => onEdit(setLengthVarianceSecs(spec, value))} />
      <CheckRow label="Stems must null against the full mix" checked={spec.nullTest !== null} onChange={(on) => onEdit(setNullTest(spec, on))} />
      {spec.nullTest ? <NumberBox label="Left over at most" unit="dB" step={1} value={spec.nullTest.maxResidualDb} onValue={(value) => onEdit(setNullLimit(spec, value))} /> : null}
    </fieldset>
  );
}

export function RuleEditor({ spec, presets, onEdit }: RuleSection & { presets: readonly LoudnessPreset[] }) {
  return (
    <div class="rule-editor" data-rule-editor>
      <div class="rule-names">
        <label class="field">
          <span>Spec name</span>
          <input type="text" value={spec.name} onInput={(event) => onEdit({ ...spec, name: event.currentTarget.value })} />
        </label>
        <label class="field">
          <span>From (agency or library)</span>
          <input type="text" placeholder="Optional" value={spec.author} onInput={(event) => onEdit({ ...spec, author: event.currentTarget.value })} />
        </label>
      </div>
      <FileRules spec={spec} onEdit={onEdit} />
      <PackageRules spec={spec} onEdit={onEdit} />
      <LoudnessRules spec={spec} presets={presets} onEdit={onEdit} />
      <QualityRules spec={spec} onEdit={onEdit} />
      <TagRules spec={spec} onEdit={onEdit} />
      <SeverityRules spec={spec} onEdit={onEdit} />
      <label class="field">
        <span>Notes for whoever opens the spec</span>
        <textarea rows={2} value={spec.notes} onInput={(event) => onEdit({ ...spec, notes: event.currentTarget.value })} />
      </label>
    </div>
  );
}
