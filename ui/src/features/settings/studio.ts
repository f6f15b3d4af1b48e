// The studio's side of the settings record: report branding kept only when it says something, group names and
// colours kept only where they differ from Vorn's, a studio profile applied to this computer's settings, and the
// profile saved from them; and how a saved delivery profile reads in its row.

import { GROUPS } from '../../common/groups';
import { withTerm, type SavedProfile, type Settings, type StudioSettings } from '../../app/settings';
import { lastPart, sampleRateText } from '../../common/format';
import { savePathAsRead } from '../../bridge/paths';
import { savedProfilePath } from '../../bridge/settings_api';
import { FORMAT_NAMES, dawTarget, readBuildProfile, type BuildProfile } from '../session/deliver';
import type { Branding, GroupStyle, ProfileBuild, StudioProfile } from '../../records/settings_records';
import type { GroupId } from '../../records/types';

// The groups a studio may rename or recolour: all but Unknown.
export const STYLED_GROUPS = GROUPS.filter((group) => group.id !== 'unknown');

export const STUDIO_PROFILE_ID = 'studio-profile';
export const NAME_LIMIT = 60;
export const BRAND_LINE_LIMIT = 120;
export const BRAND_TEXT_LIMIT = 600;
export const GROUP_NAME_LIMIT = 40;
export const BRAND_COLOUR_START = '#15171C';

export function blankBranding(): Branding {
  return { name: '', title: '', intro: '', footer: '', contact: '', logo: null, accent: null, creditVorn: true };
}

// A branding that says nothing: every text blank, no logo and no colour.
export function brandingIsEmpty(branding: Branding | null): boolean {
  if (branding === null) return true;
  const texts = [branding.name, branding.title, branding.intro, branding.footer, branding.contact];
  return texts.every((text) => text.trim() === '') && branding.logo === null && branding.accent === null;
}

// What the settings keep of an edited branding: an empty one is kept as none, so it is never sent.
export function storedBranding(branding: Branding): Branding | null {
  return brandingIsEmpty(branding) ? null : branding;
}

// What the branding editor shows once the stored branding changes: the stored one, else, when the settings keep
// none, the editor's own copy while it is empty (an unsaved choice of the Vorn line), or the start values with
// that choice when the branding was dropped elsewhere (a studio profile without one), so no stale words return.
export function brandingToEdit(stored: unknown, draft: Branding): Branding {
  if (stored !== null && stored !== undefined) return brandingOf(stored);
  return brandingIsEmpty(draft) ? draft : { ...blankBranding(), creditVorn: draft.creditVorn };
}

// The branding as the settings record holds it, every field there (records of earlier builds may lack some).
export function brandingOf(stored: unknown): Branding {
  const start = blankBranding();
  if (typeof stored !== 'object' || stored === null) return start;
  const value = stored as Partial<Branding>;
  const text = (field: unknown) => (typeof field === 'string' ? field : '');
  return {
    name: text(value.name),
    title: text(value.title),
    intro: text(value.intro),
    footer: text(value.footer),
    contact: text(value.contact),
    logo: value.logo && typeof value.logo.data === 'string' ? value.logo : null,
    accent: typeof value.accent === 'string' ? value.accent : null,
    creditVorn: value.creditVorn !== false,
  };
}

// The colour a text stands for, as "#" and six upper-case hex digits, read as the program reads every colour: trimmed,
// with any number of leading "#"s; null when it is no colour. A studio profile written by hand says "1f6feb".
export function colourOf(text: string): string | null {
  const digits = text.trim().replace(/^#*/, '');
  return /^[0-9A-Fa-f]{6}$/.test(digits) ? `#${digits.toUpperCase()}` : null;
}

// A style holds only what differs from Vorn's own, for any of the ten groups (the editor shows all but Unknown,
// which a studio profile may style all the same): a name that, trimmed, isn't blank and isn't the built-in name,
// cut to its first 40 characters; a colour that is one and isn't the built-in colour. Other keys are dropped.
export function normaliseStyle(style: GroupStyle): GroupStyle {
  const names: Record<string, string> = {};
  const colours: Record<string, string> = {};
  for (const group of GROUPS) {
    const name = Array.from(style.names[group.id]?.trim() ?? '')
      .slice(0, GROUP_NAME_LIMIT)
      .join('');
    if (name !== '' && name !== group.name) names[group.id] = name;
    const colour = colourOf(style.colours[group.id] ?? '');
    if (colour !== null && colour !== group.colour.toUpperCase()) colours[group.id] = colour;
  }
  return { names, colours };
}

export function withGroupName(style: GroupStyle, group: GroupId, name: string): GroupStyle {
  return normaliseStyle({ names: { ...style.names, [group]: name }, colours: style.colours });
}

export function withGroupColour(style: GroupStyle, group: GroupId, colour: string): GroupStyle {
  return normaliseStyle({ names: style.names, colours: { ...style.colours, [group]: colour } });
}

export function withoutGroupStyle(style: GroupStyle, group: GroupId): GroupStyle {
  const names = { ...style.names };
  const colours = { ...style.colours };
  delete names[group];
  delete colours[group];
  return { names, colours };
}

// The applied profile as the settings record keeps it.
export function appliedProfile(studio: StudioSettings): StudioProfile | null {
  const profile = studio.profile as unknown as StudioProfile | null;
  return profile && typeof profile.revision === 'number' ? profile : null;
}

// "Using <name> (revision <n>) from <author>."; the author part only when there is one.
export function usingText(profile: StudioProfile): string {
  const from = profile.author.trim() !== '' ? ` from ${profile.author.trim()}` : '';
  return `Using ${profile.name} (revision ${profile.revision})${from}.`;
}

// The settings once a profile is applied: its terms added (its own win on the same word), its bounce settings
// the default delivery profile (when it has any), and its branding and group style the studio's.
export function applyProfile(settings: Settings, profile: StudioProfile): Settings {
  let terms = settings.terms;
  for (const term of profile.lexicon) terms = withTerm(terms, term.term, term.group, term.instrument?.trim() || null);
  let profiles = settings.profiles;
  let defaultProfile = settings.defaultProfile;
  if (profile.build) {
    const entry: SavedProfile = {
      id: STUDIO_PROFILE_ID,
      name: `${profile.name} (studio profile)`,
      profile: {
        daw: profile.build.daw,
        sampleRate: profile.build.sampleRate,
        format: profile.build.format,
        numberFiles: profile.naming.numberFiles,
        aaf: profile.build.aaf,
        template: null,
      },
    };
    profiles = [...profiles.filter((saved) => saved.id !== STUDIO_PROFILE_ID), entry];
    defaultProfile = STUDIO_PROFILE_ID;
  }
  const studio: StudioSettings = {
    profile: profile as unknown as StudioSettings['profile'],
    branding: profile.branding && !brandingIsEmpty(profile.branding) ? (profile.branding as unknown as StudioSettings['branding']) : null,
    style: normaliseStyle({ names: { ...profile.style.names }, colours: { ...profile.style.colours } }),
  };
  return { ...settings, terms, profiles, defaultProfile, studio };
}

// The bounce settings a saved profile carries: the default delivery profile's, else the last ones used.
export function bounceSettingsFor(settings: Settings, lastBounce: BuildProfile | null): BuildProfile | null {
  const saved = settings.profiles.find((profile) => profile.id === settings.defaultProfile);
  if (saved) return readBuildProfile(saved.profile);
  return lastBounce;
}

// The profile "Save as .vornprofile…" writes from this computer's settings.
export function profileToSave(settings: Settings, typedName: string, bounce: BuildProfile | null): StudioProfile {
  const applied = appliedProfile(settings.studio);
  const name = typedName.trim() || 'Studio profile';
  const build: ProfileBuild | null = bounce
    ? { daw: bounce.daw, sampleRate: bounce.sampleRate, format: bounce.format, aaf: bounce.aaf === true }
    : (applied?.build ?? null);
  const branding = settings.studio.branding as unknown as Branding | null;
  return {
    vornprofile: 1,
    name,
    revision: applied && applied.name === name ? applied.revision + 1 : 1,
    author: applied?.author ?? '',
    notes: applied?.notes ?? '',
    naming: {
      numberFiles: bounce ? bounce.numberFiles : (applied?.naming.numberFiles ?? true),
      groupFolders: applied?.naming.groupFolders ?? true,
      namePrefix: applied?.naming.namePrefix ?? '',
    },
    build,
    style: settings.studio.style,
    lexicon: settings.terms,
    specs: applied?.specs ?? [],
    branding: branding && !brandingIsEmpty(branding) ? branding : null,
  };
}

// The file name the save dialog offers: the name with each character a file name can't hold made a hyphen.
export function profileFileName(name: string): string {
  const safe = name.replace(/[\\/:*?"<>|]/g, '-').trim();
  return `${safe === '' ? 'Studio profile' : safe}.vornprofile`;
}

// What a save says: the file under the name the program wrote, which needn't be the one typed (House.VORNPROFILE
// is written as House.vornprofile, a name without the ending gets it), so the user looks for the right file.
export function savedProfileText(path: string, revision: number): string {
  const written = lastPart(savedProfilePath(savePathAsRead(path)));
  return `Saved as ${written} (revision ${revision}). Share it with the studio's other computers.`;
}

// "<DAW name> · <rate> · <format>", and " · numbered" when the files are numbered.
export function profileRowText(profile: Record<string, unknown>): string {
  const settings = readBuildProfile(profile);
  // readBuildProfile puts its own default in place of an id it doesn't know; such a DAW shows as Other.
  const daw = settings.daw === profile.daw ? dawTarget(settings.daw).name : 'Other';
  const rate = settings.sampleRate ? sampleRateText(settings.sampleRate) : 'Keep rate';
  return `${daw} · ${rate} · ${FORMAT_NAMES[settings.format]}${settings.numberFiles ? ' · numbered' : ''}`;
}
