// The Settings blocks of what the page keeps for the user's sessions: the saved delivery profiles, the naming
// terms and where sessions are saved.

import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { SESSION_DESTINATION_PICKER } from '../../bridge/settings_api';
import { withTerm, type Settings } from '../../app/settings';
import { GROUPS, groupOf } from '../../common/groups';
import { useModel } from '../../common/hooks';
import type { CloudFolder } from '../../records/settings_records';
import type { GroupId } from '../../records/types';
import { Block, SaidLine, saidError, saidOk, type Said } from './settings_parts';
import { GROUP_NAME_LIMIT, NAME_LIMIT, profileRowText } from './studio';

export function DeliveryProfilesBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  const [said, setSaid] = useState<Said | null>(null);
  const change = (next: (current: Settings) => Settings, word: string) => {
    model.updateSettings(next);
    setSaid(saidOk(word));
  };
  return (
    <Block id="delivery-profiles" title="Delivery profiles">
      <p class="quiet">Save a DAW and format on the Deliver screen to reuse them. The default profile is chosen whenever Deliver opens.</p>
      {settings.profiles.length === 0 ? (
        <p class="quiet">No saved profiles yet. Use “Save as profile” on the Deliver screen.</p>
      ) : (
        <ul class="settings-list settings-profiles">
          {settings.profiles.map((saved) => (
            <li key={saved.id} data-profile-row={saved.id}>
              <input
                type="text"
                aria-label="Profile name"
                maxLength={NAME_LIMIT}
                value={saved.name}
                onInput={(event) => {
                  const name = event.currentTarget.value;
                  change((current) => ({ ...current, profiles: current.profiles.map((entry) => (entry.id === saved.id ? { ...entry, name } : entry)) }), 'Name saved.');
                }}
              />
              <span class="quiet settings-text">{profileRowText(saved.profile)}</span>
              <label class="check">
                <input
                  type="radio"
                  name="settings-default-profile"
                  checked={settings.defaultProfile === saved.id}
                  onChange={() => change((current) => ({ ...current, defaultProfile: saved.id }), `${saved.name} is the default now.`)}
                />
                Default
              </label>
              <button
                type="button"
                aria-label={`Delete ${saved.name}`}
                onClick={() =>
                  change(
                    (current) => ({
                      ...current,
                      profiles: current.profiles.filter((entry) => entry.id !== saved.id),
                      defaultProfile: current.defaultProfile === saved.id ? null : current.defaultProfile,
                    }),
                    `Deleted ${saved.name}.`,
                  )
                }
              >
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
      {settings.defaultProfile !== null && settings.profiles.some((saved) => saved.id === settings.defaultProfile) ? (
        <div class="button-row">
          <button type="button" onClick={() => change((current) => ({ ...current, defaultProfile: null }), 'No default: Deliver opens with the last choices.')}>
            No default: Build opens with the last choices
          </button>
        </div>
      ) : null}
      <SaidLine said={said} name="delivery-profiles" />
    </Block>
  );
}

const TERM_GROUPS = GROUPS.filter((group) => group.id !== 'unknown');

export function TermsBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  const [term, setTerm] = useState('');
  const [group, setGroup] = useState<GroupId>('drums');
  const [instrument, setInstrument] = useState('');
  const [said, setSaid] = useState<Said | null>(null);
  const add = (event: Event) => {
    event.preventDefault();
    if (term.trim() === '') return;
    model.updateSettings((current) => ({ ...current, terms: withTerm(current.terms, term, group, instrument.trim() || null) }));
    setSaid(saidOk(`Added “${term.trim()}”: it applies on the next scan.`));
    setTerm('');
    setInstrument('');
  };
  return (
    <Block id="terms" title="Your naming terms">
      <p class="quiet">
        Words you or your clients use in file names that Vorn doesn’t know, like “Gtr Amp B” or “Sub 808”. They take priority over Vorn’s own and apply on
        the next scan.
      </p>
      <form class="settings-row settings-term-form" onSubmit={add}>
        <label class="field">
          <span>Word in the file name</span>
          <input type="text" maxLength={GROUP_NAME_LIMIT} placeholder="e.g. Sub 808" value={term} onInput={(event) => setTerm(event.currentTarget.value)} />
        </label>
        <label class="field">
          <span>Group</span>
          <select value={group} onChange={(event) => setGroup(event.currentTarget.value as GroupId)}>
            {TERM_GROUPS.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.name}
              </option>
            ))}
          </select>
        </label>
        <label class="field">
          <span>Instrument (optional)</span>
          <input type="text" maxLength={GROUP_NAME_LIMIT} placeholder="e.g. 808" value={instrument} onInput={(event) => setInstrument(event.currentTarget.value)} />
        </label>
        <button type="submit" disabled={term.trim() === ''}>
          Add
        </button>
      </form>
      {settings.terms.length > 0 ? (
        <ul class="settings-list settings-terms">
          {settings.terms.map((entry) => (
            <li key={entry.term} data-term={entry.term}>
              <strong class="settings-text">{entry.term}</strong>
              <span>{groupOf(entry.group).name}</span>
              <span class="quiet settings-text">{entry.instrument ?? ''}</span>
              <button
                type="button"
                aria-label={`Remove ${entry.term}`}
                onClick={() => {
                  model.updateSettings((current) => ({ ...current, terms: current.terms.filter((kept) => kept.term !== entry.term) }));
                  setSaid(saidOk(`Removed “${entry.term}”.`));
                }}
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <SaidLine said={said} name="terms" />
    </Block>
  );
}

export function DestinationBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  const bridge = model.bridge;
  const [clouds, setClouds] = useState<CloudFolder[]>([]);
  const [said, setSaid] = useState<Said | null>(null);
  useEffect(() => {
    bridge.cloudFolders().then(setClouds, () => setClouds([]));
  }, [bridge]);
  const set = (destination: string | null, word: string) => {
    model.updateSettings((current) => ({ ...current, destination }));
    setSaid(saidOk(word));
  };
  const choose = async () => {
    try {
      const path = await bridge.pickSettingsPath(SESSION_DESTINATION_PICKER);
      if (path !== null) set(path, 'Saved: sessions go there from now on.');
    } catch (failure) {
      setSaid(saidError(errorText(failure)));
    }
  };
  return (
    <Block id="destination" title="Where sessions are saved">
      <div class="settings-row">
        <span class="settings-path" title={settings.destination ?? undefined} data-setting="destination">
          {settings.destination ?? 'Next to the folder you opened'}
        </span>
        <button type="button" aria-label="Choose where sessions are saved…" onClick={() => void choose()}>
          Choose…
        </button>
        {settings.destination !== null ? (
          <button type="button" onClick={() => set(null, 'Saved: sessions go next to the folder you opened.')}>
            Reset
          </button>
        ) : null}
      </div>
      {clouds.length > 0 ? (
        <div class="settings-row">
          <span>Save to the cloud, ready to share as a link:</span>
          {clouds.map((cloud) => (
            <button
              key={cloud.path}
              type="button"
              class={`chip${settings.destination === cloud.path ? ' chosen' : ''}`}
              aria-pressed={settings.destination === cloud.path}
              onClick={() => set(cloud.path, `Saved: sessions go to ${cloud.name}.`)}
            >
              {cloud.name}
            </button>
          ))}
        </div>
      ) : null}
      <SaidLine said={said} name="destination" />
    </Block>
  );
}
