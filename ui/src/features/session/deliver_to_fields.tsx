// Where the bounce is for: a saved profile, the DAW, the other DAWs bounced for alongside it, the template and,
// for Pro Tools, a test of the connection.

import { useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import type { SavedProfile } from '../../app/settings';
import { DAW_TARGETS, matchingProfile, proposedProfileName, readBuildProfile, type BuildPlan, type BuildProfile, type DawId } from './deliver';
import { ProToolsTest } from './pro_tools_panel';
import { TemplateChooser } from './template_chooser';

const MAX_PROFILE_NAME = 60;

export interface DeliverToProps {
  bridge: Bridge;
  settings: BuildProfile;
  setSettings: (settings: BuildProfile) => void;
  profiles: readonly SavedProfile[];
  onSaveProfile: (name: string) => void;
  also: DawId[];
  setAlso: (also: DawId[]) => void;
  plan: BuildPlan | null;
  disabled: boolean;
}

export function DeliverToFields({ bridge, settings, setSettings, profiles, onSaveProfile, also, setAlso, plan, disabled }: DeliverToProps) {
  const [profileName, setProfileName] = useState<string | null>(null);
  const matching = matchingProfile(profiles, settings);
  return (
    <fieldset class="deliver-to" disabled={disabled}>
      <legend>Deliver to</legend>
      <select
        aria-label="Profile"
        value={matching?.id ?? ''}
        onChange={(event) => {
          const saved = profiles.find((profile) => profile.id === event.currentTarget.value);
          if (saved) setSettings(readBuildProfile(saved.profile));
        }}
      >
        <option value="">{profiles.length === 0 ? 'No saved profiles' : 'Custom'}</option>
        {[...profiles]
          .sort((a, b) => a.name.localeCompare(b.name))
          .map((profile) => (
            <option key={profile.id} value={profile.id}>
              {profile.name}
            </option>
          ))}
      </select>
      {profileName === null ? (
        <button type="button" onClick={() => setProfileName(proposedProfileName(settings))}>
          Save as profile
        </button>
      ) : (
        <span class="profile-name">
          <input aria-label="Profile name" maxLength={MAX_PROFILE_NAME} value={profileName} onInput={(event) => setProfileName(event.currentTarget.value)} />
          <button
            type="button"
            onClick={() => {
              const name = profileName.trim();
              if (name === '') return;
              onSaveProfile(name);
              setProfileName(null);
            }}
          >
            Save
          </button>
          <button type="button" onClick={() => setProfileName(null)}>
            Cancel
          </button>
        </span>
      )}
      <div class="daw-tiles" role="radiogroup" aria-label="DAW" data-tour="daw-choices">
        {DAW_TARGETS.map((daw) => (
          <button
            key={daw.id}
            type="button"
            role="radio"
            aria-checked={settings.daw === daw.id}
            class={`daw-tile${settings.daw === daw.id ? ' chosen' : ''}`}
            onClick={() => setSettings({ ...settings, daw: daw.id, template: null })}
          >
            <span class="daw-name">{daw.name}</span>
            <span class="quiet">{daw.gets}</span>
          </button>
        ))}
      </div>
      <div class="also" role="group" aria-label="Also bounce for">
        <span>Also bounce for</span>
        {DAW_TARGETS.filter((daw) => daw.id !== settings.daw).map((daw) => (
          <label key={daw.id}>
            <input
              type="checkbox"
              checked={also.includes(daw.id)}
              onChange={(event) => setAlso(event.currentTarget.checked ? [...also, daw.id] : also.filter((id) => id !== daw.id))}
            />{' '}
            {daw.name}
          </label>
        ))}
        {also.some((daw) => daw !== settings.daw) ? <p class="quiet">Each DAW gets its own folder, named for it. Handy when you don’t know what the client uses.</p> : null}
      </div>
      <TemplateChooser bridge={bridge} settings={settings} plan={plan} onChange={(template) => setSettings({ ...settings, template })} />
      {settings.daw === 'proTools' ? <ProToolsTest bridge={bridge} /> : null}
    </fieldset>
  );
}
