// The Settings screen: the settings the page keeps (appearance, delivery profiles, naming terms, where sessions
// go), the studio blocks, the audit trail, playback and the listening models, and help with updates and crash
// reports. Every edit is written into the settings record at once; "Done" goes back where Settings was opened.

import type { Settings, Theme } from '../../app/settings';
import { useModel } from '../../common/hooks';
import { ProToolsTest } from '../session/pro_tools_panel';
import type { Snapshot } from '../../app/model';
import { AuditBlock } from './audit_block';
import { BrandingBlock, GroupStyleBlock } from './branding_blocks';
import { HelpBlock } from './help_block';
import { ModelsBlock, PlaybackBlock } from './playback_block';
import { Block } from './settings_parts';
import { DeliveryProfilesBlock, DestinationBlock, TermsBlock } from './session_blocks';
import { StudioProfileBlock } from './studio_blocks';
import './settings.css';

const SECTIONS: readonly [string, string][] = [
  ['appearance', 'Appearance'],
  ['profile', 'Studio'],
  ['audit', 'Audit trail'],
  ['delivery-profiles', 'Delivery'],
  ['playback', 'Playback'],
  ['help', 'Help and updates'],
];

const THEMES: readonly [Theme, string][] = [
  ['dark', 'Dark'],
  ['light', 'Light'],
  ['system', 'Match system'],
];

function AppearanceBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  return (
    <Block id="appearance" title="Appearance">
      <div class="settings-row" role="radiogroup" aria-label="Theme">
        {THEMES.map(([theme, label]) => (
          <label key={theme} class="check">
            <input type="radio" name="settings-theme" checked={settings.theme === theme} onChange={() => model.updateSettings((current) => ({ ...current, theme }))} />
            {label}
          </label>
        ))}
      </div>
    </Block>
  );
}

function ProToolsBlock() {
  const bridge = useModel().bridge;
  return (
    <Block id="pro-tools" title="Pro Tools">
      <p class="quiet">Vorn builds Pro Tools sessions by driving Pro Tools itself (2023.03 or later, running on this computer). Check it can reach it.</p>
      <ProToolsTest bridge={bridge} />
    </Block>
  );
}

export function SettingsScreen({ snapshot, onTour }: { snapshot: Snapshot; onTour: () => void }) {
  const model = useModel();
  const settings = snapshot.settings;
  const version = snapshot.frame.update?.current;
  return (
    <section class="screen settings" data-screen-body="settings">
      <div class="screen-head">
        <div>
          <h1>Settings</h1>
          <nav class="settings-nav" aria-label="Settings sections">
            {SECTIONS.map(([id, label]) => (
              <a key={id} href={`#settings-${id}`} onClick={(event) => {
                event.preventDefault();
                document.getElementById(`settings-${id}`)?.scrollIntoView({ block: 'start' });
                // The keyboard goes on from the section, not from the list of links at the top.
                document.getElementById(`settings-${id}-title`)?.focus({ preventScroll: true });
              }}>
                {label}
              </a>
            ))}
          </nav>
        </div>
        <div class="button-row">
          <button type="button" class="primary" onClick={() => model.leaveSettings()}>
            Done
          </button>
        </div>
      </div>
      <div class="settings-body">
        <AppearanceBlock settings={settings} />
        <ProToolsBlock />
        <div class="settings-studio">
          <StudioProfileBlock settings={settings} />
          <BrandingBlock settings={settings} />
          <GroupStyleBlock settings={settings} />
          <AuditBlock settings={settings} />
        </div>
        <DeliveryProfilesBlock settings={settings} />
        <TermsBlock settings={settings} />
        <PlaybackBlock />
        <ModelsBlock />
        <DestinationBlock settings={settings} />
        <HelpBlock snapshot={snapshot} onTour={onTour} />
        <p class="quiet settings-foot">{`Vorn Audio${version ? ` ${version}` : ''} · Everything stays on this computer. Vorn never changes your original files.`}</p>
      </div>
    </section>
  );
}
