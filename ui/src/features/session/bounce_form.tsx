// The parts of the bounce form: where the session is for, its format, its name and place, the picture it carries
// and the preview of the files it will write.

import { useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { countText, durationText, videoText } from '../../common/format';
import { groupOf } from '../../common/groups';
import type { SavedProfile } from '../../app/settings';
import type { Asset } from '../../records/types';
import { GroupChip } from '../../common/pieces';
import {
  DAW_TARGETS,
  FORMAT_NAMES,
  aafLine,
  chosenVideo,
  dawTarget,
  factsLine,
  itemChange,
  itemLength,
  keepRateText,
  matchingProfile,
  previewLine,
  proposedProfileName,
  readBuildProfile,
  shortPath,
  templateOffer,
  type BuildPlan,
  type BuildProfile,
  type FactConfidence,
  type DawId,
  type SampleFormat,
  type VideoChoice,
} from './deliver';
import { lastPart } from '../../app/derive';
import { ProToolsTest } from './pro_tools_panel';

const RATES = [44100, 48000, 88200, 96000];
const FORMATS: readonly SampleFormat[] = ['i16', 'i24', 'f32'];
const MAX_PROFILE_NAME = 60;
const MAX_SESSION_NAME = 100;

function TemplateChooser({ bridge, settings, plan, onChange }: { bridge: Bridge; settings: BuildProfile; plan: BuildPlan | null; onChange: (template: string | null) => void }) {
  const [error, setError] = useState<string | null>(null);
  const target = dawTarget(settings.daw);
  const pick = async () => {
    setError(null);
    try {
      const path = await bridge.pickTemplate(settings.daw);
      if (path) onChange(path);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  if (!target.template) return <p class="quiet">{templateOffer(settings.daw)}</p>;
  const template = settings.template ?? null;
  return (
    <div class="template">
      {template === null ? (
        <>
          <p>{templateOffer(settings.daw)}</p>
          <button type="button" onClick={() => void pick()}>
            Use my template…
          </button>
        </>
      ) : (
        <>
          <p>
            Your template <strong>{lastPart(template)}</strong>{' '}
            <button type="button" class="link" onClick={() => void pick()}>
              Change…
            </button>{' '}
            <button type="button" class="link" onClick={() => onChange(null)}>
              Don’t use a template
            </button>
          </p>
          {plan?.template && plan.template.routes.length > 0 ? (
            <ul class="template-routes" aria-label="Where each part goes">
              {plan.template.routes.map((route) => (
                <li key={route.group}>
                  <span class="chip-dot" style={{ background: groupOf(route.group).colour }} aria-hidden="true" />
                  {groupOf(route.group).name} → {route.to === null ? 'a new folder' : `${route.folder ? 'folder' : 'bus'} ${route.to}`}
                </li>
              ))}
            </ul>
          ) : null}
          <p class="quiet">Everything in the template stays as it is: buses, sends, routing, colours and plugins. The template file itself isn’t changed.</p>
        </>
      )}
      {error ? <p class="error-text">{error}</p> : null}
    </div>
  );
}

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

export function FormatFields({ settings, setSettings, sessionRate, disabled }: { settings: BuildProfile; setSettings: (settings: BuildProfile) => void; sessionRate: number | null; disabled: boolean }) {
  return (
    <fieldset class="format" disabled={disabled}>
      <legend>Format</legend>
      <label>
        Sample rate{' '}
        <select value={settings.sampleRate ?? ''} onChange={(event) => setSettings({ ...settings, sampleRate: event.currentTarget.value === '' ? null : Number(event.currentTarget.value) })}>
          <option value="">{keepRateText(sessionRate)}</option>
          {RATES.map((rate) => (
            <option key={rate} value={rate}>
              {`${rate / 1000} kHz`}
            </option>
          ))}
        </select>
      </label>
      <div role="radiogroup" aria-label="Bit depth">
        {FORMATS.map((format) => (
          <label key={format}>
            <input type="radio" name="bit-depth" checked={settings.format === format} onChange={() => setSettings({ ...settings, format })} /> {FORMAT_NAMES[format]}
          </label>
        ))}
      </div>
      <label>
        <input type="checkbox" checked={settings.numberFiles} onChange={(event) => setSettings({ ...settings, numberFiles: event.currentTarget.checked })} /> Number the files in track order
      </label>
      {settings.daw === 'other' ? (
        <label title="An AAF made for video editors: Premiere Pro, DaVinci Resolve and Media Composer. For a DAW, pick that DAW: Cubase, Logic, Studio One and Pro Tools each get their own AAF.">
          <input type="checkbox" checked={settings.aaf === true} onChange={(event) => setSettings({ ...settings, aaf: event.currentTarget.checked })} /> Also write an AAF (Premiere Pro, DaVinci
          Resolve, Media Composer)
        </label>
      ) : aafLine(settings.daw) ? (
        <p class="quiet">{aafLine(settings.daw)}</p>
      ) : null}
    </fieldset>
  );
}

export interface SaveAsProps {
  sessionName: string;
  setSessionName: (name: string) => void;
  destination: string | null;
  onChooseDestination: () => void;
  plan: BuildPlan | null;
  disabled: boolean;
}

export function SaveAsFields({ sessionName, setSessionName, destination, onChooseDestination, plan, disabled }: SaveAsProps) {
  return (
    <fieldset class="save-as" disabled={disabled}>
      <legend>Save as</legend>
      <label>
        Session name <input maxLength={MAX_SESSION_NAME} value={sessionName} onInput={(event) => setSessionName(event.currentTarget.value)} />
      </label>
      <p>
        In <span class="path" title={destination ?? undefined}>{shortPath(destination)}</span>{' '}
        <button
          type="button"
          onClick={onChooseDestination}
        >
          Change…
        </button>
      </p>
      {plan ? <p class="quiet">{`A new folder, ${plan.folderName}. Nothing existing is replaced.`}</p> : null}
    </fieldset>
  );
}

export function PictureFields({ videos, videoChoice, setVideoChoice, disabled }: { videos: Asset[]; videoChoice: VideoChoice; setVideoChoice: (choice: VideoChoice) => void; disabled: boolean }) {
  return (
    <fieldset class="picture" disabled={disabled}>
      <legend>Picture</legend>
      {videos.map((video: Asset) => (
        <label key={video.id}>
          <input type="radio" name="picture" checked={chosenVideo(videos, videoChoice) === video.id} onChange={() => setVideoChoice({ kind: 'file', id: video.id })} /> {video.fileName}{' '}
          <span class="quiet">{`${videoText(video.video)} · ${durationText(video.video?.durationSecs)}`}</span>
        </label>
      ))}
      <label>
        <input type="radio" name="picture" checked={videoChoice.kind === 'none'} onChange={() => setVideoChoice({ kind: 'none' })} /> No picture <span class="quiet">Audio only</span>
      </label>
    </fieldset>
  );
}

export function PlanPreview({ plan, planning, noTracks, sureness }: { plan: BuildPlan | null; planning: boolean; noTracks: boolean; sureness: FactConfidence }) {
  return (
    <section class="preview">
      <h3>Preview</h3>
      {plan ? (
        <>
          <p>{previewLine(plan)}</p>
          <p>{factsLine(plan, sureness)}</p>
          {plan.notes.map((note) => (
            <p key={note} class="quiet">
              {note}
            </p>
          ))}
          <table class="plan-files" aria-label="Files to write">
            <tbody>
              {plan.items.map((item, index) => (
                <tr key={item.assetId}>
                  <td>{index + 1}</td>
                  <td>{item.name}</td>
                  <td>
                    <GroupChip group={item.group} />
                  </td>
                  <td title={item.sourceRel}>{lastPart(item.file)}</td>
                  <td>{itemLength(item)}</td>
                  <td>{itemChange(item)}</td>
                </tr>
              ))}
              {plan.midi.map((midi, index) => (
                <tr key={midi.assetId}>
                  <td>{plan.items.length + index + 1}</td>
                  <td>{midi.name}</td>
                  <td>
                    <GroupChip group={midi.group} />
                  </td>
                  <td title={midi.sourceRel}>{lastPart(midi.file)}</td>
                  <td>MIDI</td>
                  <td>{`${countText(midi.noteCount, 'note')}, copied exactly`}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ) : noTracks ? (
        <p>Nothing to build yet: there are no audio tracks. Add files to the folder and scan again, or bring back files set aside on Clean.</p>
      ) : planning ? (
        <p>Working it out…</p>
      ) : null}
    </section>
  );
}
