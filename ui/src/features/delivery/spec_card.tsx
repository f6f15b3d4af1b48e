// The spec card: which delivery spec is in use, its rules in words, the rule editor, and saving and sharing it.
// It holds no spec of its own: the host keeps the spec, its original and whether it changed, and hears of every
// choice, edit and save. The share box and its package are the card's own.

import { useReducer, useState } from 'preact/hooks';
import { askPaths, offsetMins, type PathRequest } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import type { DeliverySpec, LoudnessPreset, SpecPackage } from '../../records/delivery_records';
import { lastPart } from '../../common/format';
import { originText, specFileName, specSummaryLines } from './delivery_words';
import { blankSpec, initialShare, marksChangedOnSave, savedNote, savedSpecFile, shareReduce, specToSave, type SpecChoice } from './spec_edit';
import { useModel } from '../../common/hooks';
import { NamingCaution, RuleEditor } from './rule_editor';

export const SPEC_FILTER = { name: 'Vorn delivery spec', extensions: ['vornspec'] };
const BLANK_CHOICE = 'blank';

export function openSpecPicker(): PathRequest {
  return { title: 'Open a delivery spec', choose: 'file', filter: SPEC_FILTER };
}

// The program saves a spec under its name with ".vornspec" in place of whatever followed its last dot, so a name
// typed as "Netflix 2.0" writes "Netflix 2.vornspec": that is the file the dialog asks about replacing.
export function saveSpecPicker(spec: DeliverySpec): PathRequest {
  return {
    title: 'Save the delivery spec',
    choose: 'save',
    proposed: specFileName(spec.name),
    filter: SPEC_FILTER,
    savesAs: (path) => `${path.slice(0, path.length - lastPart(path).length)}${savedSpecFile(path)}`,
  };
}

export interface SpecCardProps {
  spec: DeliverySpec;
  original: DeliverySpec | null;
  changed: boolean;
  editing: boolean;
  presets: readonly LoudnessPreset[];
  choices: readonly SpecChoice[];
  savedNote: string | null;
  onChoose: (spec: DeliverySpec, original: DeliverySpec | null) => void;
  onEdit: (spec: DeliverySpec) => void;
  onToggleEditing: () => void;
  onSaved: (spec: DeliverySpec, note: string) => void;
  // A failed call's words, shown where the host shows its errors; null clears them.
  onError: (error: string | null) => void;
}

function SpecHead({ spec, changed, original }: { spec: DeliverySpec; changed: boolean; original: DeliverySpec | null }) {
  return (
    <div class="spec-head">
      <h2 class="spec-name">
        {spec.name || 'Untitled spec'}
        {changed ? <span class="badge">Changed</span> : null}
      </h2>
      <p class="quiet">{`${spec.author ? `From ${spec.author} · ` : ''}revision ${spec.revision}`}</p>
      {spec.origin ? <p class="quiet">Where it came from: {originText(spec.origin)}</p> : null}
      {marksChangedOnSave(changed, original) ? <p class="hint">Saving your edits marks this spec “changed by you”: it won’t be passed off as the original.</p> : null}
    </div>
  );
}

function SpecRules({ spec }: { spec: DeliverySpec }) {
  const lines = specSummaryLines(spec);
  return (
    <div class="spec-rules">
      {spec.notes ? <p class="spec-notes">{spec.notes}</p> : null}
      {lines.length > 0 ? (
        <ul class="spec-lines">
          {lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      ) : (
        <p class="quiet">No rules yet. Edit the rules to add some.</p>
      )}
      {spec.naming ? <NamingCaution pattern={spec.naming.pattern} /> : null}
    </div>
  );
}

function ShareBox({ saved, message, onMessage, onClose, onError }: { saved: DeliverySpec; message: string; onMessage: (text: string) => void; onClose: () => void; onError: (error: string | null) => void }) {
  const bridge = useModel().bridge;
  const [pack, setPack] = useState<SpecPackage | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const copy = () =>
    navigator.clipboard.writeText(message).then(
      () => setCopied('Copied: paste it into your email, with the .vornspec attached.'),
      () => onError('Couldn’t copy here: select the text and copy it.'),
    );
  const makePackage = async () => {
    try {
      const folder = (await askPaths({ title: 'Choose where to make the package', choose: 'folder' }))?.[0];
      if (!folder) return;
      const made = await bridge.specSharePackage(saved, folder);
      setPack(made);
      onMessage(made.message);
    } catch (failure) {
      onError(errorText(failure));
    }
  };
  return (
    <div class="share-box" data-share>
      <label class="field">
        <span>Message</span>
        <textarea rows={9} value={message} onInput={(event) => onMessage(event.currentTarget.value)} />
      </label>
      <p class="hint">Send the message with the .vornspec file attached, or make a package to send instead. Each save keeps the spec’s id and raises its revision, so senders are told what changed.</p>
      <div class="button-row">
        <button type="button" onClick={() => void copy()}>
          Copy message
        </button>
        <button type="button" onClick={() => void makePackage()}>
          Make the package…
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      {copied ? <p class="note">{copied}</p> : null}
      {pack ? (
        <p class="note">
          {`“${lastPart(pack.folder)}” holds the spec, a read-me in plain words and a link to the download page${pack.zip ? ', with a zip of it to attach' : ''}. `}
          {pack.notes.map((note) => `${note} `)}
          <button type="button" class="link" onClick={() => void bridge.reveal(pack.zip ?? pack.folder).catch((failure) => onError(errorText(failure)))}>
            Show
          </button>
        </p>
      ) : null}
    </div>
  );
}

export function SpecCard(props: SpecCardProps) {
  const { spec, original, changed, editing, presets, choices, onChoose, onEdit, onError } = props;
  const bridge = useModel().bridge;
  const [share, shareDispatch] = useReducer(shareReduce, undefined, initialShare);
  const [busy, setBusy] = useState(false);

  // Another spec closes the share box: its package would otherwise be made of the spec shared before.
  const choose = (chosen: DeliverySpec, from: DeliverySpec | null) => {
    shareDispatch({ type: 'picked' });
    onChoose(chosen, from);
  };

  const pick = (value: string) => {
    if (value === BLANK_CHOICE) return choose(blankSpec(), null);
    const chosen = choices[Number(value)];
    if (chosen) choose(chosen.spec, chosen.spec);
  };

  const open = async () => {
    try {
      const path = (await askPaths(openSpecPicker()))?.[0];
      if (!path) return;
      const opened = await bridge.deliveryOpenSpec(path);
      onError(null);
      choose(opened, opened);
    } catch (failure) {
      onError(errorText(failure));
    }
  };

  // Saves as the dialog says; the saved spec, or null when cancelled or refused.
  const save = async (): Promise<DeliverySpec | null> => {
    const path = (await askPaths(saveSpecPicker(spec)))?.[0];
    if (!path) return null;
    setBusy(true);
    try {
      const saved = await bridge.deliverySaveSpec(path, specToSave(spec, changed), original, offsetMins());
      onError(null);
      props.onSaved(saved, savedNote(saved, original, path));
      return saved;
    } catch (failure) {
      onError(errorText(failure));
      return null;
    } finally {
      setBusy(false);
    }
  };

  const shareSpec = async () => {
    const picks = share.picks;
    const saved = await save();
    if (!saved) return;
    try {
      shareDispatch({ type: 'shared', saved, message: await bridge.specShareNote(saved), picks });
    } catch (failure) {
      onError(errorText(failure));
    }
  };

  return (
    <section class="card spec-card" aria-label="Delivery spec">
      <SpecHead spec={spec} changed={changed} original={original} />
      <div class="button-row spec-actions">
        <select aria-label="Start from…" value="" onChange={(event) => pick(event.currentTarget.value)}>
          <option value="" disabled>
            Start from…
          </option>
          {choices.map((choice, index) => (
            <option key={`${choice.spec.name}-${index}`} value={String(index)}>
              {choice.fromProfile ? `${choice.spec.name} (studio profile)` : choice.spec.name}
            </option>
          ))}
          <option value={BLANK_CHOICE}>A blank spec</option>
        </select>
        <button type="button" onClick={() => void open()}>
          Open .vornspec…
        </button>
        <button type="button" disabled={busy} onClick={() => void save()}>
          Save as .vornspec…
        </button>
        <button type="button" disabled={busy} onClick={() => void shareSpec()}>
          Share this spec…
        </button>
        <button type="button" aria-expanded={editing} onClick={props.onToggleEditing}>
          {editing ? 'Done editing' : 'Edit rules'}
        </button>
      </div>
      {props.savedNote ? <p class="note" data-saved-note>{props.savedNote}</p> : null}
      {share.open ? (
        <ShareBox
          key={share.shares}
          saved={share.open.saved}
          message={share.open.message}
          onMessage={(message) => shareDispatch({ type: 'message', message })}
          onClose={() => shareDispatch({ type: 'close' })}
          onError={onError}
        />
      ) : null}
      {editing ? <RuleEditor spec={spec} presets={presets} onEdit={onEdit} /> : <SpecRules spec={spec} />}
    </section>
  );
}
