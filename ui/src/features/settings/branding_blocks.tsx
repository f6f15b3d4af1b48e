// The studio's look on what Vorn writes: the report branding and the group names and colours. Every edit is
// written into the settings record at once.

import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../bridge/bridge';
import { LOGO_PICKER } from '../../bridge/settings_api';
import type { Settings } from '../../app/settings';
import { lastPart } from '../../common/format';
import { useModel } from '../../common/hooks';
import type { Branding } from '../../records/settings_records';
import type { GroupId } from '../../records/types';
import { Block, SaidLine, saidError, saidOk, type Said } from './settings_parts';
import {
  BRAND_COLOUR_START,
  BRAND_LINE_LIMIT,
  BRAND_TEXT_LIMIT,
  GROUP_NAME_LIMIT,
  STYLED_GROUPS,
  blankBranding,
  brandingIsEmpty,
  brandingOf,
  brandingToEdit,
  storedBranding,
  withGroupColour,
  withGroupName,
  withoutGroupStyle,
} from './studio';

export function BrandingBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  const bridge = model.bridge;
  // The editor keeps its own copy, so that a choice of an otherwise empty branding (the Vorn line) stays shown
  // while the settings keep none.
  const [draft, setDraft] = useState<Branding>(() => brandingOf(settings.studio.branding));
  const [said, setSaid] = useState<Said | null>(null);
  useEffect(() => {
    setDraft((shown) => brandingToEdit(settings.studio.branding, shown));
  }, [settings.studio.branding]);

  const change = (next: Branding, word = 'Saved.') => {
    setDraft(next);
    model.updateSettings((current) => ({ ...current, studio: { ...current.studio, branding: storedBranding(next) as Settings['studio']['branding'] } }));
    setSaid(saidOk(word));
  };
  const text = (field: 'name' | 'contact' | 'title' | 'intro' | 'footer') => (event: { currentTarget: HTMLInputElement | HTMLTextAreaElement }) =>
    change({ ...draft, [field]: event.currentTarget.value });

  const chooseLogo = async () => {
    setSaid(null);
    const path = await bridge.pickSettingsPath(LOGO_PICKER);
    if (path === null) return;
    try {
      const logo = await bridge.brandLogo(path);
      change({ ...draft, logo }, `Logo ${logo.fileName || lastPart(path)} saved.`);
    } catch (failure) {
      setSaid(saidError(errorText(failure)));
    }
  };

  return (
    <Block id="branding" title="Report branding">
      <p class="quiet">Your name, logo, colour and wording on delivery reports, batch summaries, bounce reports and the audit trail, in the web page and the PDF.</p>
      <div class="settings-grid">
        <label class="field">
          <span>Studio or company name</span>
          <input type="text" maxLength={BRAND_LINE_LIMIT} value={draft.name} placeholder="e.g. Northlight Studio" onInput={text('name')} />
        </label>
        <label class="field">
          <span>Contact line</span>
          <input type="text" maxLength={BRAND_LINE_LIMIT} value={draft.contact} placeholder="e.g. deliveries@northlight.studio" onInput={text('contact')} />
        </label>
        <label class="field">
          <span>Report title</span>
          <input type="text" maxLength={BRAND_LINE_LIMIT} value={draft.title} placeholder="Delivery report" onInput={text('title')} />
        </label>
        <div class="field">
          <span>Colour</span>
          <div class="settings-row">
            <input
              type="color"
              aria-label="Report colour"
              value={draft.accent ?? BRAND_COLOUR_START}
              onInput={(event) => change({ ...draft, accent: event.currentTarget.value.toUpperCase() })}
            />
            <span class="quiet">{draft.accent ?? 'Vorn’s own'}</span>
            {draft.accent !== null ? (
              <button type="button" onClick={() => change({ ...draft, accent: null }, 'Colour back to Vorn’s own.')}>
                Reset
              </button>
            ) : null}
          </div>
        </div>
      </div>
      <label class="field">
        <span>Words under the title</span>
        <textarea rows={2} maxLength={BRAND_TEXT_LIMIT} value={draft.intro} placeholder="e.g. Checked for the Harbour Music catalogue." onInput={text('intro')} />
      </label>
      <label class="field">
        <span>Closing words</span>
        <textarea rows={2} maxLength={BRAND_TEXT_LIMIT} value={draft.footer} placeholder="e.g. Questions about this report? Reply to the delivery email." onInput={text('footer')} />
      </label>
      <div class="field">
        <span>Logo (PNG or JPEG)</span>
        <div class="settings-row">
          {draft.logo ? <img class="settings-logo" src={`data:${draft.logo.mime};base64,${draft.logo.data}`} alt={`Logo ${draft.logo.fileName}`} /> : <span class="quiet">No logo</span>}
          <button type="button" aria-label="Choose the logo…" onClick={() => void chooseLogo()}>
            Choose…
          </button>
          {draft.logo ? (
            <button type="button" onClick={() => change({ ...draft, logo: null }, 'Logo removed.')}>
              Remove logo
            </button>
          ) : null}
        </div>
      </div>
      <label class="check">
        <input type="checkbox" checked={draft.creditVorn} onChange={(event) => change({ ...draft, creditVorn: event.currentTarget.checked })} />
        Keep a small “Prepared with Vorn Audio” line
      </label>
      {!brandingIsEmpty(draft) ? (
        <div class="button-row">
          <button type="button" onClick={() => change(blankBranding(), 'Branding cleared: reports use Vorn’s own look.')}>
            Clear the branding (reports go back to Vorn’s own look)
          </button>
        </div>
      ) : null}
      <SaidLine said={said} name="branding" />
    </Block>
  );
}

export function GroupStyleBlock({ settings }: { settings: Settings }) {
  const model = useModel();
  const style = settings.studio.style;
  // What is being typed in each name box, kept apart so that a space at the end survives until the next letter.
  const [typing, setTyping] = useState<Partial<Record<GroupId, string>>>({});
  const [said, setSaid] = useState<Said | null>(null);
  const store = (next: typeof style, word: string) => {
    model.updateSettings((current) => ({ ...current, studio: { ...current.studio, style: next } }));
    setSaid(saidOk(word));
  };
  return (
    <Block id="groups" title="Group names and colours">
      <p class="quiet">
        Your studio’s words and colours for each group, used for folders and buses in the sessions Vorn makes, tidy folders and reports. Vorn’s screens keep
        its own names. Blank keeps Vorn’s.
      </p>
      <ul class="settings-groups">
        {STYLED_GROUPS.map((group) => {
          const overridden = style.names[group.id] !== undefined || style.colours[group.id] !== undefined;
          return (
            <li key={group.id} data-group={group.id}>
              <input
                type="color"
                aria-label={`Colour of ${group.name}`}
                value={style.colours[group.id] ?? group.colour}
                onInput={(event) => store(withGroupColour(style, group.id, event.currentTarget.value), `${group.name}: colour saved.`)}
              />
              <input
                type="text"
                aria-label={`Name of ${group.name}`}
                maxLength={GROUP_NAME_LIMIT}
                placeholder={group.name}
                value={typing[group.id] ?? style.names[group.id] ?? ''}
                onInput={(event) => {
                  const value = event.currentTarget.value;
                  setTyping({ ...typing, [group.id]: value });
                  store(withGroupName(style, group.id, value), `${group.name}: name saved.`);
                }}
                onBlur={() => setTyping({ ...typing, [group.id]: undefined })}
              />
              {overridden ? (
                <button
                  type="button"
                  aria-label={`Back to Vorn’s ${group.name}`}
                  title="Back to Vorn’s name and colour"
                  onClick={() => {
                    setTyping({ ...typing, [group.id]: undefined });
                    store(withoutGroupStyle(style, group.id), `${group.name}: back to Vorn’s name and colour.`);
                  }}
                >
                  Reset
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      <SaidLine said={said} name="groups" />
    </Block>
  );
}
