// The demo bridge's answers for the Settings screen: a made-up studio profile, a short audit trail, two output
// devices and the models. It reads and writes nothing: saves and exports answer as if they had been made.

import type { SettingsOperations } from './settings_api';
import type { AuditEntry, StudioProfile } from '../records/settings_records';
import { later } from './demo_timing';

const DEMO_PROFILE: StudioProfile = {
  vornprofile: 1,
  name: 'Northlight Studio',
  revision: 3,
  author: 'Northlight Studio',
  notes: 'House style for every delivery that leaves the studio.',
  naming: { numberFiles: true, groupFolders: true, namePrefix: '' },
  build: { daw: 'reaper', sampleRate: 48000, format: 'i24', aaf: false },
  style: { names: { drums: 'DRM', vocals: 'VOX' }, colours: { drums: '#E0453A' } },
  lexicon: [{ term: 'Gtr Amp B', group: 'guitars', instrument: 'Electric Guitar' }],
  specs: [],
  branding: null,
};

const HOUR = 3600;

function entry(atUnix: number, action: AuditEntry['action'], summary: string, files: number): AuditEntry {
  return { atUnix, action, folder: '/Demo/Midnight Drive Stems', summary, output: null, files, details: [], by: '', source: 'log' };
}

function demoTrail(now: number): AuditEntry[] {
  return [
    entry(now - 50 * HOUR, 'deliveryCheck', 'Checked 14 files against Broadcast stems: passed', 14),
    entry(now - 26 * HOUR, 'metadataWrite', 'Tags written into copies of 12 files', 12),
    entry(now - 5 * HOUR, 'build', 'REAPER session "Midnight Drive" with 14 tracks', 14),
    entry(now - 2 * HOUR, 'tidy', '14 files renamed, 2 set aside', 16),
  ];
}

export function demoSettingsOperations(): SettingsOperations {
  return {
    profileOpen: () => later(JSON.parse(JSON.stringify(DEMO_PROFILE)) as StudioProfile, 120),
    profileCheck: () =>
      later([
        ['Bounces for REAPER at 48 kHz, 24-bit', 'Renames 2 groups and recolours 1', '1 naming term'],
        [],
      ]),
    profileSave: () => later(null, 120),
    profileApplied: () => later(null),
    brandLogo: () => Promise.reject(new Error('The demo has no files to take a logo from.')),
    auditList: (query) => {
      const trail = demoTrail(Math.floor(Date.now() / 1000)).filter(
        (entry) =>
          (query.actions.length === 0 || query.actions.includes(entry.action)) &&
          (query.fromUnix === null || entry.atUnix >= query.fromUnix) &&
          (query.toUnix === null || entry.atUnix < query.toUnix),
      );
      return later(trail, 80);
    },
    auditExport: (query) => later(demoTrail(0).filter((entry) => query.actions.length === 0 || query.actions.includes(entry.action)).length, 120),
    playerDevices: () =>
      later([
        { name: 'Built-in Output', isDefault: true },
        { name: 'Studio Interface 1-2', isDefault: false },
      ]),
    playerChoose: (device) => later({ device: device ?? 'Built-in Output', sampleRate: 48000 }, 120),
    cloudFolders: () => later([{ name: 'Dropbox', path: '/Demo/Dropbox' }]),
    modelsStatus: () => later({ tagger: 'ready', beats: 'ready', music: 'missing', joins: 'ready' }),
    pickSettingsPath: (request) =>
      later(request.choose === 'save' ? `/Demo/${request.proposed ?? 'Saved'}` : request.choose === 'folder' ? '/Demo/Sessions' : '/Demo/Northlight Studio.vornprofile'),
  };
}
