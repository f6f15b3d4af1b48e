import { describe, expect, test } from 'vitest';
import { defaultSettings, type Settings } from '../src/app/settings';
import { auditQuery, auditStatusText, exportedText, latestEntries, localMidnight } from '../src/features/settings/audit';
import { crashRemovedSaid, downloadText } from '../src/features/settings/help_words';
import { deviceOptions, readyText, volumeText } from '../src/features/settings/playback';
import {
  STUDIO_PROFILE_ID,
  applyProfile,
  blankBranding,
  bounceSettingsFor,
  brandingIsEmpty,
  brandingToEdit,
  normaliseStyle,
  profileFileName,
  profileRowText,
  profileToSave,
  savedProfileText,
  storedBranding,
  usingText,
} from '../src/features/settings/studio';
import type { AuditEntry, StudioProfile } from '../src/records/settings_records';

function profile(change: Partial<StudioProfile> = {}): StudioProfile {
  return {
    vornprofile: 1,
    name: 'Northlight',
    revision: 4,
    author: 'Ana Ruiz',
    notes: '',
    naming: { numberFiles: false, groupFolders: false, namePrefix: 'NL_' },
    build: { daw: 'reaper', sampleRate: 48000, format: 'i24', aaf: true },
    style: { names: { drums: 'DRM' }, colours: { bass: '#112233' } },
    lexicon: [],
    specs: [],
    branding: null,
    ...change,
  };
}

function settingsWith(change: Partial<Settings> = {}): Settings {
  return { ...defaultSettings(), ...change };
}

describe('group style', () => {
  test.each([
    { what: 'a new name, trimmed', names: { drums: '  Kit  ' }, colours: {}, kept: { names: { drums: 'Kit' }, colours: {} } },
    { what: 'the built-in name', names: { drums: 'Drums' }, colours: {}, kept: { names: {}, colours: {} } },
    { what: 'a blank name', names: { vocals: '   ' }, colours: {}, kept: { names: {}, colours: {} } },
    { what: 'the built-in colour in lower case', names: {}, colours: { drums: '#ff5a5f' }, kept: { names: {}, colours: {} } },
    { what: 'a new colour, upper-cased', names: {}, colours: { keys: '#a1b2c3' }, kept: { names: {}, colours: { keys: '#A1B2C3' } } },
    { what: 'a colour that is no colour', names: {}, colours: { keys: 'red', fx: '#12345' }, kept: { names: {}, colours: {} } },
    { what: 'groups that are none', names: { nope: 'X' }, colours: { nope: '#000000' }, kept: { names: {}, colours: {} } },
    // A studio profile may style Unknown, which the editor doesn't show, and write colours as the program reads them.
    { what: 'Unknown, as a profile styles it', names: { unknown: 'Misc' }, colours: { unknown: '#222222' }, kept: { names: { unknown: 'Misc' }, colours: { unknown: '#222222' } } },
    {
      what: 'colours without their "#", with two, or with white space',
      names: {},
      colours: { drums: '1f6feb', bass: ' #112233 ', keys: '##AABBCC', fx: '# 123456' },
      kept: { names: {}, colours: { drums: '#1F6FEB', bass: '#112233', keys: '#AABBCC' } },
    },
    { what: 'a name past 40 characters, cut', names: { fx: 'x'.repeat(45) }, colours: {}, kept: { names: { fx: 'x'.repeat(40) }, colours: {} } },
  ])('keeps only what differs from Vorn’s: $what', ({ names, colours, kept }) => {
    expect(normaliseStyle({ names, colours })).toEqual(kept);
  });
});

describe('branding', () => {
  test('is empty without texts, logo or colour, whatever the Vorn line says', () => {
    expect(brandingIsEmpty(null)).toBe(true);
    expect(brandingIsEmpty({ ...blankBranding(), creditVorn: false, name: '  ' })).toBe(true);
    expect(storedBranding({ ...blankBranding(), creditVorn: false })).toBeNull();
    expect(brandingIsEmpty({ ...blankBranding(), accent: '#123456' })).toBe(false);
    expect(brandingIsEmpty({ ...blankBranding(), logo: { mime: 'image/png', data: 'AA==', fileName: 'l.png' } })).toBe(false);
    const named = { ...blankBranding(), footer: 'Thanks' };
    expect(storedBranding(named)).toBe(named);
  });
});

describe('the branding editor after a change of the stored branding', () => {
  const branded = { ...blankBranding(), name: 'Old Studio', contact: 'old@studio.test', accent: '#112233', creditVorn: false };

  test('shows a profile without branding as the start values, so the next keystroke writes none of the old words', () => {
    const applied = applyProfile(settingsWith({ studio: { ...defaultSettings().studio, branding: branded } }), profile({ branding: null }));
    const shown = brandingToEdit(applied.studio.branding, branded);
    expect(shown).toEqual({ ...blankBranding(), creditVorn: false });
    expect(storedBranding({ ...shown, title: 'Report' })).toEqual({ ...blankBranding(), creditVorn: false, title: 'Report' });
  });

  test.each([
    ['a stored branding', branded, blankBranding(), branded],
    ['none stored while the editor holds only a choice of the Vorn line', null, { ...blankBranding(), creditVorn: false }, { ...blankBranding(), creditVorn: false }],
    ['none stored while the editor holds words', null, { ...blankBranding(), footer: 'Thanks' }, blankBranding()],
  ])('shows %s as expected', (_case, stored, draft, shown) => {
    expect(brandingToEdit(stored, draft)).toEqual(shown);
  });
});

describe('applying a studio profile', () => {
  test('adds its terms, its own winning on the same word, and keeps the list sorted', () => {
    const settings = settingsWith({
      terms: [
        { term: 'Sub 808', group: 'bass', instrument: null },
        { term: 'Zed', group: 'fx', instrument: null },
      ],
    });
    const applied = applyProfile(settings, profile({ lexicon: [{ term: 'sub 808', group: 'drums', instrument: ' 808 ' }, { term: 'Amp B', group: 'guitars', instrument: null }] }));
    expect(applied.terms).toEqual([
      { term: 'Amp B', group: 'guitars', instrument: null },
      { term: 'sub 808', group: 'drums', instrument: '808' },
      { term: 'Zed', group: 'fx', instrument: null },
    ]);
  });

  test('makes its bounce settings the default delivery profile, replacing an earlier one', () => {
    const earlier = { id: STUDIO_PROFILE_ID, name: 'Old (studio profile)', profile: { daw: 'logic' } };
    const mine = { id: 'p1', name: 'Mine', profile: { daw: 'ableton' } };
    const applied = applyProfile(settingsWith({ profiles: [earlier, mine], defaultProfile: 'p1' }), profile());
    expect(applied.profiles.map((saved) => saved.id)).toEqual(['p1', STUDIO_PROFILE_ID]);
    expect(applied.profiles[1]).toEqual({
      id: STUDIO_PROFILE_ID,
      name: 'Northlight (studio profile)',
      profile: { daw: 'reaper', sampleRate: 48000, format: 'i24', numberFiles: false, aaf: true, template: null },
    });
    expect(applied.defaultProfile).toBe(STUDIO_PROFILE_ID);
    expect(applied.studio.style).toEqual({ names: { drums: 'DRM' }, colours: { bass: '#112233' } });
    expect(applied.studio.profile?.name).toBe('Northlight');
  });

  test('without bounce settings leaves the profile list and the default alone', () => {
    const mine = { id: 'p1', name: 'Mine', profile: { daw: 'ableton' } };
    const applied = applyProfile(settingsWith({ profiles: [mine], defaultProfile: 'p1' }), profile({ build: null }));
    expect(applied.profiles).toEqual([mine]);
    expect(applied.defaultProfile).toBe('p1');
  });

  test('takes an empty branding as none', () => {
    expect(applyProfile(settingsWith(), profile({ branding: blankBranding() })).studio.branding).toBeNull();
  });

  test('says whose it is only when it has an author', () => {
    expect(usingText(profile())).toBe('Using Northlight (revision 4) from Ana Ruiz.');
    expect(usingText(profile({ author: ' ' }))).toBe('Using Northlight (revision 4).');
  });
});

describe('saving a studio profile', () => {
  const applied = (settings: Settings) => applyProfile(settings, profile());

  test.each([
    { typed: 'Northlight', revision: 5, name: 'Northlight' },
    { typed: '  Northlight  ', revision: 5, name: 'Northlight' },
    { typed: 'Harbour', revision: 1, name: 'Harbour' },
    { typed: '   ', revision: 1, name: 'Studio profile' },
  ])('named “$typed” it is $name at revision $revision', ({ typed, revision, name }) => {
    const saved = profileToSave(applied(settingsWith()), typed, null);
    expect(saved.name).toBe(name);
    expect(saved.revision).toBe(revision);
  });

  test('carries the bounce settings, terms, style and the applied profile’s naming', () => {
    const settings = applied(settingsWith({ terms: [{ term: 'Gtr', group: 'guitars', instrument: null }] }));
    const bounce = { daw: 'ableton' as const, sampleRate: null, format: 'f32' as const, numberFiles: true };
    const saved = profileToSave(settings, 'Northlight', bounce);
    expect(saved.build).toEqual({ daw: 'ableton', sampleRate: null, format: 'f32', aaf: false });
    expect(saved.naming).toEqual({ numberFiles: true, groupFolders: false, namePrefix: 'NL_' });
    expect(saved.author).toBe('Ana Ruiz');
    expect(saved.lexicon).toEqual(settings.terms);
    expect(saved.style).toEqual(settings.studio.style);
    expect(saved.branding).toBeNull();
    // Without bounce settings of its own, the applied profile's stay.
    expect(profileToSave(settings, 'Northlight', null).build).toEqual(profile().build);
    expect(profileToSave(settingsWith(), 'Fresh', null)).toMatchObject({ build: null, naming: { numberFiles: true, groupFolders: true, namePrefix: '' }, author: '' });
  });

  test('takes the bounce settings of the default delivery profile before the last ones used', () => {
    const last = { daw: 'logic' as const, sampleRate: 44100, format: 'i16' as const, numberFiles: false };
    const settings = settingsWith({ profiles: [{ id: 'p1', name: 'P', profile: { daw: 'cubase', sampleRate: 96000, format: 'i24', numberFiles: true } }], defaultProfile: 'p1' });
    expect(bounceSettingsFor(settings, last)).toMatchObject({ daw: 'cubase', sampleRate: 96000 });
    expect(bounceSettingsFor({ ...settings, defaultProfile: null }, last)).toBe(last);
    expect(bounceSettingsFor({ ...settings, defaultProfile: null }, null)).toBeNull();
  });

  test.each([
    ['Northlight', 'Northlight.vornprofile'],
    ['A/B: "mix"?', 'A-B- -mix--.vornprofile'],
    ['  <|>  ', '---.vornprofile'],
    ['   ', 'Studio profile.vornprofile'],
  ])('offers %j as %j', (name, file) => {
    expect(profileFileName(name)).toBe(file);
  });

  test.each([
    ['/p/House.VORNPROFILE', 'House.vornprofile'],
    ['/p/House', 'House.vornprofile'],
    ['/p/Mix v1.5', 'Mix v1.5.vornprofile'],
    ['/p/House.vornprofile', 'House.vornprofile'],
    ['/p/.vornprofile', '.vornprofile.vornprofile'],
  ])('saved to %j says it was saved as %j, the file written', (path, file) => {
    expect(savedProfileText(path, 3)).toBe(`Saved as ${file} (revision 3). Share it with the studio's other computers.`);
  });
});

describe('delivery profile rows', () => {
  test.each([
    [{ daw: 'reaper', sampleRate: 48000, format: 'i24', numberFiles: true }, 'REAPER · 48 kHz · 24-bit · numbered'],
    [{ daw: 'proTools', sampleRate: 44100, format: 'f32', numberFiles: false }, 'Pro Tools · 44.1 kHz · 32-bit float'],
    [{ daw: 'somethingNew', sampleRate: null, format: 'i16', numberFiles: false }, 'Other · Keep rate · 16-bit'],
  ])('%j reads %j', (saved, text) => {
    expect(profileRowText(saved)).toBe(text);
  });
});

describe('the audit query', () => {
  test('runs from the From day’s local midnight to the midnight after the To day', () => {
    const query = auditQuery({ from: '2026-02-27', to: '2026-03-01', view: 'all', folder: null });
    expect(query.fromUnix).toBe(new Date(2026, 1, 27).getTime() / 1000);
    expect(query.toUnix).toBe(new Date(2026, 2, 2).getTime() / 1000);
    expect(query.actions).toEqual([]);
  });

  test.each(['', '2026-02-30', '2026-2-3', '26-03-01', 'yesterday'])('takes %j as no limit', (text) => {
    expect(localMidnight(text)).toBeNull();
    expect(auditQuery({ from: text, to: text, view: 'all', folder: null })).toMatchObject({ fromUnix: null, toUnix: null });
  });

  test('asks only the actions of the chosen view, in the chosen folder', () => {
    expect(auditQuery({ from: '', to: '', view: 'checks', folder: '/music' })).toEqual({
      fromUnix: null,
      toUnix: null,
      folder: '/music',
      actions: ['deliveryCheck', 'batchCheck', 'watchCheck'],
    });
    const writes = auditQuery({ from: '', to: '', view: 'writes', folder: null }).actions;
    expect(writes).toContain('organiseUndo');
    expect(writes).not.toContain('deliveryCheck');
    expect(writes).toHaveLength(11);
  });

  test('says how much it found and shows the latest five, newest first', () => {
    const entries: AuditEntry[] = [3, 9, 1, 7, 5, 8].map((at) => ({ atUnix: at, action: 'build', folder: '/f', summary: `${at}`, output: null, files: 1, details: [], by: '', source: 'log' }));
    expect(auditStatusText(null)).toBe('Reading the trail…');
    expect(auditStatusText([])).toBe('Nothing recorded for this yet.');
    expect(auditStatusText(entries.slice(0, 1))).toBe('1 action in the trail for this.');
    expect(auditStatusText(entries)).toBe('6 actions in the trail for this.');
    expect(latestEntries(entries).map((entry) => entry.atUnix)).toEqual([9, 8, 7, 5, 3]);
    expect(exportedText(1, 'pdf')).toBe('Saved the audit trail (1 action) as PDF.');
    expect(exportedText(1204, 'csv')).toBe(`Saved the audit trail (${(1204).toLocaleString()} actions) as CSV.`);
  });
});

describe('playback', () => {
  const devices = [
    { name: 'Speakers', isDefault: true },
    { name: 'Interface 1-2', isDefault: false },
  ];

  test('offers the system default with its device, then each device, and keeps a stored one that is gone', () => {
    expect(deviceOptions(null, null)).toEqual([{ value: '', label: 'System default' }]);
    expect(deviceOptions(devices, 'Interface 1-2').map((option) => option.label)).toEqual(['System default (Speakers)', 'Speakers', 'Interface 1-2']);
    expect(deviceOptions(devices, 'USB Headset').at(-1)).toEqual({ value: 'USB Headset', label: 'USB Headset (not connected)' });
  });

  test.each([
    [{ device: 'Speakers', sampleRate: 44100 }, 'Ready: Speakers at 44.1 kHz.'],
    [{ device: 'Speakers', sampleRate: 48000 }, 'Ready: Speakers at 48.0 kHz.'],
    [{ device: 'Speakers', sampleRate: null }, 'Ready: Speakers.'],
  ])('%j reads %j', (answer, text) => {
    expect(readyText(answer, null)).toBe(text);
  });

  test.each([
    [0, 'Off'],
    [1, '0 dB'],
    [0.99, '0 dB'],
    [2, '+6 dB'],
    [0.5, '-6 dB'],
    [0.05, '-26 dB'],
  ])('volume %d reads %j', (level, text) => {
    expect(volumeText(level)).toBe(text);
  });
});

describe('the update download', () => {
  test.each([
    [null, 'Getting the update…'],
    [{ done: 0, total: 2_000_000 }, 'Downloading the update… 0%'],
    [{ done: 1_999_999, total: 2_000_000 }, 'Downloading the update… 99%'],
    [{ done: 2_000_000, total: 2_000_000 }, 'Downloading the update… 100%'],
    [{ done: 3_145_728, total: 0 }, 'Downloading the update… 3.0 MB'],
  ])('%j reads %j', (progress, text) => {
    expect(downloadText(progress)).toBe(text);
  });
});

describe('removing waiting crash reports', () => {
  test.each([
    [0, { text: 'Removed: the waiting crash reports are gone.', error: false }],
    [1, { text: '1 crash report couldn’t be removed and is still waiting.', error: true }],
    [3, { text: '3 crash reports couldn’t be removed and are still waiting.', error: true }],
    [null, null],
  ])('%j left reads %j', (left, said) => {
    expect(crashRemovedSaid(left)).toEqual(said);
  });
});
