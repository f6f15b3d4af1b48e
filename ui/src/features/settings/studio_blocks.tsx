// The studio profile block of Settings: a .vornprofile opened, checked and applied to this computer's settings,
// and this computer's set-up saved as one.

import { useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { PROFILE_PICKER, profileSavePicker } from '../../bridge/settings_api';
import { KEYS, pageStore, readJson, type Settings } from '../../app/settings';
import { useModel } from '../../common/hooks';
import { readBuildProfile } from '../session/deliver';
import type { ProfileCheck, StudioProfile } from '../../records/settings_records';
import { Block, SaidLine, saidError, saidOk, type Said } from './settings_parts';
import { NAME_LIMIT, appliedProfile, applyProfile, bounceSettingsFor, profileFileName, profileToSave, savedProfileText, usingText } from './studio';

interface Preview {
  profile: StudioProfile;
  check: ProfileCheck;
}

// The last bounce settings used on Deliver, when there are any.
function lastBounce() {
  const stored = readJson<unknown>(pageStore(), KEYS.buildProfile, null, (value): value is unknown => true);
  return stored === null ? null : readBuildProfile(stored);
}

export function StudioProfileBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  const bridge = model.bridge;
  const applied = appliedProfile(settings.studio);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<Said | null>(null);
  const [saveName, setSaveName] = useState(applied?.name ?? '');

  const open = async () => {
    setSaid(null);
    const path = await bridge.pickSettingsPath(PROFILE_PICKER);
    if (path === null) return;
    setBusy(true);
    try {
      const profile = await bridge.profileOpen(path);
      const check = await bridge.profileCheck(profile);
      setPreview({ profile, check });
    } catch (failure) {
      setSaid(saidError(errorText(failure)));
    }
    setBusy(false);
  };

  const use = (profile: StudioProfile) => {
    model.updateSettings((current) => applyProfile(current, profile));
    setPreview(null);
    setSaveName(profile.name);
    setSaid(saidOk(`Using “${profile.name}” (revision ${profile.revision}) on this computer.`));
    // Only the trail's record of it: the profile is in use whatever the answer.
    bridge.profileApplied(profile.name, profile.revision).catch(() => undefined);
  };

  const save = async () => {
    setSaid(null);
    const profile = profileToSave(settings, saveName, bounceSettingsFor(settings, lastBounce()));
    const path = await bridge.pickSettingsPath(profileSavePicker(profileFileName(profile.name)));
    if (path === null) return;
    setBusy(true);
    try {
      await bridge.profileSave(path, profile);
      model.updateSettings((current) => ({ ...current, studio: { ...current.studio, profile: profile as unknown as Settings['studio']['profile'] } }));
      setSaid(saidOk(savedProfileText(path, profile.revision)));
    } catch (failure) {
      setSaid(saidError(errorText(failure)));
    }
    setBusy(false);
  };

  return (
    <Block id="profile" title="Studio profile" guide="studio-settings">
      <p class="quiet">
        One .vornprofile file with your studio’s house style: naming, group names and colours, naming terms, delivery specs and report branding. Open one to use
        it on this computer, or save this computer’s set-up as one to share.
      </p>
      {applied ? (
        <div class="settings-row">
          <p data-profile="using">{usingText(applied)}</p>
          <button
            type="button"
            onClick={() => {
              model.updateSettings((current) => ({ ...current, studio: { ...current.studio, profile: null } }));
              setSaid(saidOk('Stopped using the studio profile. Its branding and group style stay until you change them.'));
            }}
          >
            Stop using it
          </button>
        </div>
      ) : null}
      {preview ? (
        <div class="settings-preview" data-profile="preview">
          <h3>
            {preview.profile.name} <span class="badge">{`revision ${preview.profile.revision}`}</span>
          </h3>
          {preview.profile.notes.trim() !== '' ? <p class="settings-text">{preview.profile.notes}</p> : null}
          {preview.check[0].length > 0 ? (
            <ul class="settings-lines" data-profile="summary">
              {preview.check[0].map((line, index) => (
                <li key={index}>{line}</li>
              ))}
            </ul>
          ) : null}
          {preview.check[1].length > 0 ? (
            <ul class="settings-lines error-text" data-profile="problems">
              {preview.check[1].map((line, index) => (
                <li key={index}>{line}</li>
              ))}
            </ul>
          ) : null}
          <p class="quiet">
            Applying adds its naming terms (its own win on the same word), makes its bounce settings the default delivery profile, and uses its branding and
            group names and colours. Your saved profiles and terms stay.
          </p>
          <div class="button-row">
            <button type="button" class="primary" onClick={() => use(preview.profile)}>
              Use this profile
            </button>
            <button type="button" onClick={() => setPreview(null)}>
              Cancel
            </button>
          </div>
        </div>
      ) : null}
      <div class="button-row">
        <button type="button" disabled={busy} onClick={() => void open()}>
          Open .vornprofile…
        </button>
      </div>
      <div class="settings-row settings-save">
        <label class="field">
          <span>Profile name</span>
          <input type="text" maxLength={NAME_LIMIT} value={saveName} placeholder="Studio profile" onInput={(event) => setSaveName(event.currentTarget.value)} />
        </label>
        <button type="button" disabled={busy || saveName.trim() === ''} onClick={() => void save()}>
          Save as .vornprofile…
        </button>
      </div>
      <SaidLine said={said} name="profile" />
    </Block>
  );
}
