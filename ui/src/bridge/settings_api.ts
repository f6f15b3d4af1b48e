// The bridge operations of the Settings screen: studio profiles opened, checked, applied and saved, the logo of
// the report branding, the audit trail listed and exported, the output devices, the cloud folders a session can
// be saved to, and how the listening models stand. The dialogs that ask for a path come first where one is needed.

import { askPaths, type PathRequest } from './paths';
import { invokerOf, type NoArgs } from './bridge';
import type {
  AuditEntry,
  AuditQuery,
  BrandLogo,
  Branding,
  CloudFolder,
  ModelsStatus,
  OutputDevice,
  PlayerSelected,
  ProfileCheck,
  StudioProfile,
} from '../records/settings_records';

export interface SettingsOperations {
  profileOpen(path: string): Promise<StudioProfile>;
  profileCheck(profile: StudioProfile): Promise<ProfileCheck>;
  profileSave(path: string, profile: StudioProfile): Promise<null>;
  profileApplied(name: string, revision: number): Promise<null>;
  brandLogo(path: string): Promise<BrandLogo>;
  auditList(query: AuditQuery): Promise<AuditEntry[]>;
  // The number of actions written.
  auditExport(query: AuditQuery, path: string, branding: Branding | null, offsetMins: number, offsetChanges: [number, number][]): Promise<number>;
  playerDevices(): Promise<OutputDevice[]>;
  playerChoose(device: string | null): Promise<PlayerSelected>;
  cloudFolders(): Promise<CloudFolder[]>;
  modelsStatus(): Promise<ModelsStatus>;
  // Asks where a settings file is read from or written to; null when the user cancels.
  pickSettingsPath(request: PathRequest): Promise<string | null>;
}

export const PROFILE_FILTER = { name: 'Vorn studio profile', extensions: ['vornprofile'] };
export const PROFILE_PICKER: PathRequest = { title: 'Open a studio profile', choose: 'file', filter: PROFILE_FILTER };
export const LOGO_PICKER: PathRequest = { title: 'Choose a logo', choose: 'file', filter: { name: 'Logo (PNG or JPEG)', extensions: ['png', 'jpg', 'jpeg'] } };
export const SESSION_DESTINATION_PICKER: PathRequest = { title: 'Choose where to save the session', choose: 'folder' };
export const AUDIT_FOLDER_PICKER: PathRequest = { title: 'Choose a folder', choose: 'folder' };

// The path a studio profile saved at `path` is written to, as the program makes it: the profile's ending in lower
// case in place of the same ending in any case, else added (another dot belongs to the name, as in "Mix v1.5").
export function savedProfilePath(path: string): string {
  const ending = '.vornprofile';
  const cut = path.lastIndexOf('/') + 1;
  const name = path.slice(cut);
  if (name.length > ending.length && name.toLowerCase().endsWith(ending)) return `${path.slice(0, path.length - ending.length)}${ending}`;
  return `${path}${ending}`;
}

export function profileSavePicker(fileName: string): PathRequest {
  return { title: 'Save the studio profile', choose: 'save', proposed: fileName, filter: PROFILE_FILTER, savesAs: savedProfilePath };
}

export function auditExportPicker(kind: 'pdf' | 'csv'): PathRequest {
  return {
    title: kind === 'pdf' ? 'Export the audit trail as PDF' : 'Export the audit trail as CSV',
    choose: 'save',
    proposed: `Vorn audit trail.${kind}`,
    filter: { name: kind.toUpperCase(), extensions: [kind] },
  };
}

export interface SettingsCommands {
  profile_open: { args: { path: string }; answer: StudioProfile };
  profile_check: { args: { profile: StudioProfile }; answer: ProfileCheck };
  profile_save: { args: { path: string; profile: StudioProfile }; answer: null };
  profile_applied: { args: { name: string; revision: number }; answer: null };
  brand_logo: { args: { path: string }; answer: BrandLogo };
  audit_list: { args: { query: AuditQuery }; answer: AuditEntry[] };
  audit_export: { args: { query: AuditQuery; path: string; branding: Branding | null; offsetMins: number; offsetChanges: [number, number][] }; answer: number };
  player_devices: { args: NoArgs; answer: OutputDevice[] };
  player_select: { args: { device: string | null }; answer: PlayerSelected };
  cloud_folders: { args: NoArgs; answer: CloudFolder[] };
  models_status: { args: NoArgs; answer: ModelsStatus };
}

const invoke = invokerOf<SettingsCommands>();

export function settingsOperations(): SettingsOperations {
  return {
    profileOpen: (path) => invoke('profile_open', { path }),
    profileCheck: (profile) => invoke('profile_check', { profile }),
    profileSave: (path, profile) => invoke('profile_save', { path, profile }),
    profileApplied: (name, revision) => invoke('profile_applied', { name, revision }),
    brandLogo: (path) => invoke('brand_logo', { path }),
    auditList: (query) => invoke('audit_list', { query }),
    auditExport: (query, path, branding, offsetMins, offsetChanges) => invoke('audit_export', { query, path, branding, offsetMins, offsetChanges }),
    playerDevices: () => invoke('player_devices'),
    playerChoose: (device) => invoke('player_select', { device }),
    cloudFolders: () => invoke('cloud_folders'),
    modelsStatus: () => invoke('models_status'),
    pickSettingsPath: async (request) => (await askPaths(request))?.[0] ?? null,
  };
}
