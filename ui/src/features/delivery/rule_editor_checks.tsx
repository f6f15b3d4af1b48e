// The signal-quality, tag and severity parts of the rule editor.

import type { DeliverySpec, QualityScope, RuleSeverity } from '../../records/delivery_records';
import { ruleLabel, SAME_ACROSS_FIELDS, TAG_FIELDS } from './delivery_words';
import {
  metadataOf,
  qualityOf,
  rulesInUse,
  setLengthVarianceFrames,
  setMetadataSwitch,
  setQualityLimit,
  setQualityScope,
  setQualitySwitch,
  setSeverity,
  setStemsTogether,
  toggleRequiredTag,
  toggleSameAcross,
} from './spec_edit';
import { CheckRow, NumberBox } from './rule_fields';

interface Section {
  spec: DeliverySpec;
  onEdit: (spec: DeliverySpec) => void;
}

export function QualityRules({ spec, onEdit }: Section) {
  const quality = qualityOf(spec);
  return (
    <fieldset class="rule-section">
      <legend>Signal quality</legend>
      <div class="rule-checks">
        <CheckRow label="No clipping" checked={quality.noClipping} onChange={(on) => onEdit(setQualitySwitch(spec, 'noClipping', on))} />
        <CheckRow label="No master limiting (a guess from the peaks)" checked={quality.noLimiting} onChange={(on) => onEdit(setQualitySwitch(spec, 'noLimiting', on))} />
        <CheckRow label="No silent or blank files" checked={quality.noSilentFiles} onChange={(on) => onEdit(setQualitySwitch(spec, 'noSilentFiles', on))} />
        <CheckRow label="No dual mono (stereo that's really mono)" checked={quality.noDualMono} onChange={(on) => onEdit(setQualitySwitch(spec, 'noDualMono', on))} />
      </div>
      <div class="rule-numbers">
        <NumberBox label="Headroom: peaks at least this far below full scale" unit="dB" value={quality.minHeadroomDb} onValue={(value) => onEdit(setQualityLimit(spec, 'minHeadroomDb', value))} />
        <NumberBox label="DC offset at most" unit="%" value={quality.maxDcOffsetPct} onValue={(value) => onEdit(setQualityLimit(spec, 'maxDcOffsetPct', value))} />
        <NumberBox label="Phase: correlation at least (-1 to +1)" value={quality.minCorrelation} onValue={(value) => onEdit(setQualityLimit(spec, 'minCorrelation', value))} />
      </div>
      <p class="hint">Headroom is the space left above the loudest peak (e.g. 3 dB), not how loud the file is: loudness is set above.</p>
      <label class="field">
        <span>Signal checks apply to</span>
        <select value={quality.appliesTo} onChange={(event) => onEdit(setQualityScope(spec, event.currentTarget.value as QualityScope))}>
          <option value="all">Every file, stems too</option>
          <option value="mixes">Mixes and versions</option>
          <option value="stems">Stems only</option>
        </select>
      </label>
      <CheckRow label="Stems start together (same start and length)" checked={spec.stemsStartTogether !== undefined} onChange={(on) => onEdit(setStemsTogether(spec, on))} />
      <NumberBox label="Versions within (in sample frames)" unit="frames" step={1} value={spec.maxLengthVarianceFrames} onValue={(value) => onEdit(setLengthVarianceFrames(spec, value))} />
    </fieldset>
  );
}

export function TagRules({ spec, onEdit }: Section) {
  const metadata = metadataOf(spec);
  return (
    <fieldset class="rule-section">
      <legend>Tags (metadata)</legend>
      <div class="rule-checks tag-checks">
        {TAG_FIELDS.map(([field, label]) => (
          <CheckRow key={field} label={`${label} required`} checked={metadata.required.includes(field)} onChange={(on) => onEdit(toggleRequiredTag(spec, field, on))} />
        ))}
      </div>
      <CheckRow label="Stems need the required tags too" checked={metadata.requiredOnStems} onChange={(on) => onEdit(setMetadataSwitch(spec, 'requiredOnStems', on))} />
      <CheckRow label="ISRC, ISWC and IPI well formed" checked={metadata.validCodes} onChange={(on) => onEdit(setMetadataSwitch(spec, 'validCodes', on))} />
      <p>The same on every version and stem of a track:</p>
      <div class="rule-checks">
        {SAME_ACROSS_FIELDS.map((field) => (
          <CheckRow key={field} label={TAG_FIELDS.find(([id]) => id === field)?.[1] ?? field} checked={metadata.sameAcrossVersions.includes(field)} onChange={(on) => onEdit(toggleSameAcross(spec, field, on))} />
        ))}
      </div>
      <p class="hint">Vorn only reads the tags: a missing or conflicting value is flagged, never filled in or changed. Put it right in Metadata.</p>
    </fieldset>
  );
}

export function SeverityRules({ spec, onEdit }: Section) {
  const rules = rulesInUse(spec);
  if (rules.length === 0) return null;
  return (
    <fieldset class="rule-section">
      <legend>How much each rule counts</legend>
      <div class="severity-list">
        {rules.map((rule) => (
          <label key={rule} class="severity-row">
            <span>{ruleLabel(rule)}</span>
            <select value={spec.severity?.[rule] ?? 'mustPass'} onChange={(event) => onEdit(setSeverity(spec, rule, event.currentTarget.value as RuleSeverity))}>
              <option value="mustPass">Must pass</option>
              <option value="warningOnly">Warning only</option>
            </select>
          </label>
        ))}
      </div>
      <p class="hint">A delivery fails only on “must pass” rules. “Warning only” rules are reported but don’t fail it.</p>
    </fieldset>
  );
}
