// The Playback block's words: the output devices offered (the system default first, a stored device that isn't
// connected kept in the list so the choice shows), what the player said once a device opened, and the volume.

import type { OutputDevice, PlayerSelected } from '../../records/settings_records';

export interface DeviceOption {
  // The device's name; '' for the system default.
  value: string;
  label: string;
}

export function deviceOptions(devices: readonly OutputDevice[] | null, stored: string | null): DeviceOption[] {
  const fallback = devices?.find((device) => device.isDefault);
  const options: DeviceOption[] = [{ value: '', label: fallback ? `System default (${fallback.name})` : 'System default' }];
  for (const device of devices ?? []) options.push({ value: device.name, label: device.name });
  if (stored !== null && devices !== null && !devices.some((device) => device.name === stored)) {
    options.push({ value: stored, label: `${stored} (not connected)` });
  }
  return options;
}

export function readyText(answer: PlayerSelected, chosen: string | null): string {
  const device = answer.device ?? chosen ?? 'the system default';
  const rate = typeof answer.sampleRate === 'number' && answer.sampleRate > 0 ? ` at ${(answer.sampleRate / 1000).toFixed(1)} kHz` : '';
  return `Ready: ${device}${rate}.`;
}

// "Off", "0 dB" or a signed whole number of dB.
export function volumeText(level: number): string {
  if (!(level > 0)) return 'Off';
  const db = Math.round(20 * Math.log10(level));
  if (db === 0) return '0 dB';
  return `${db > 0 ? '+' : ''}${db} dB`;
}

const MODEL_WORDS: Record<string, string> = {
  loaded: 'in use',
  ready: 'ready',
  missing: 'not installed',
  "couldn't load": "couldn't load",
  'switched off': 'switched off',
};

export function modelStateText(state: string): string {
  return MODEL_WORDS[state] ?? state;
}
