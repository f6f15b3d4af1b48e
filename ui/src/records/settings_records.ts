// The records of the Settings screen as the program sends and takes them: a studio profile (the `.vornprofile`
// file's JSON), report branding and its logo, audit-trail entries and queries, output devices, cloud folders and
// the listening models' state.

import type { DeliverySpec } from './delivery_records';
import type { UserTerm } from './types';

export interface BrandLogo {
  mime: string;
  // The image's bytes in Base64.
  data: string;
  fileName: string;
}

export interface Branding {
  name: string;
  logo: BrandLogo | null;
  // "#RRGGBB", or null for Vorn's own colour.
  accent: string | null;
  title: string;
  intro: string;
  footer: string;
  contact: string;
  creditVorn: boolean;
}

export interface GroupStyle {
  names: Record<string, string>;
  colours: Record<string, string>;
}

export interface ProfileNaming {
  numberFiles: boolean;
  groupFolders: boolean;
  namePrefix: string;
}

export interface ProfileBuild {
  daw: string;
  sampleRate: number | null;
  format: 'i16' | 'i24' | 'f32';
  aaf: boolean;
}

export interface StudioProfile {
  vornprofile: number;
  name: string;
  revision: number;
  author: string;
  notes: string;
  naming: ProfileNaming;
  build: ProfileBuild | null;
  style: GroupStyle;
  lexicon: UserTerm[];
  specs: DeliverySpec[];
  branding: Branding | null;
}

// `profile_check`: the summary lines, then the problem lines.
export type ProfileCheck = [string[], string[]];

export const AUDIT_ACTIONS = [
  'build',
  'buildUndo',
  'tidy',
  'tidyUndo',
  'organise',
  'organiseUndo',
  'sendStems',
  'convert',
  'metadataWrite',
  'metadataUndo',
  'deliveryCheck',
  'batchCheck',
  'watchCheck',
  'proToolsSession',
  'profileApplied',
  'makeItPass',
  'makeItPassUndo',
  'cutdowns',
  'cutdownsUndo',
  'trackDetails',
  'other',
] as const;

export type AuditAction = (typeof AUDIT_ACTIONS)[number];

export interface AuditEntry {
  atUnix: number;
  action: AuditAction;
  folder: string;
  summary: string;
  // The file or folder the action wrote, when it wrote one.
  output: string | null;
  files: number;
  details: string[];
  by: string;
  // Where the entry was read: the trail's own log, or the records kept in a changed folder.
  source: 'log' | 'folder';
}

export interface AuditQuery {
  fromUnix: number | null;
  toUnix: number | null;
  folder: string | null;
  actions: AuditAction[];
}

export interface OutputDevice {
  name: string;
  isDefault: boolean;
}

// What `player_select` answers: the device now open (null when none could be) and its rate.
export interface PlayerSelected {
  device: string | null;
  sampleRate: number | null;
  error?: string | null;
}

export interface CloudFolder {
  name: string;
  path: string;
}

// Each listening model: "loaded", "ready" (found, not loaded yet), "missing" or "couldn't load"; the join
// detector may also be "switched off".
export interface ModelsStatus {
  tagger: string;
  beats: string;
  music: string;
  joins: string;
}
