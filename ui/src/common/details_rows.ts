// The facts of a file as the details panel lists them, each a term and its value.

import { channelsText, durationText, frameRateText, peakText, sampleRateText, scanFormatText, sizeText } from './format';
import type { Asset } from '../records/types';

const MINUS = '−';

function signed(value: number): string {
  const tenths = Math.round(value * 10);
  if (tenths === 0) return '0.0';
  return `${tenths > 0 ? '+' : MINUS}${(Math.abs(tenths) / 10).toFixed(1)}`;
}

// A BWF time reference as hh:mm:ss, hours counted modulo 24.
export function timeStampText(timeReference: number, sampleRate: number): string {
  const total = Math.floor(timeReference / sampleRate);
  const pad = (n: number) => n.toString().padStart(2, '0');
  return `${pad(Math.floor(total / 3600) % 24)}:${pad(Math.floor(total / 60) % 60)}:${pad(total % 60)}`;
}

export function fileRows(asset: Asset): (readonly [string, string] | null)[] {
  if (asset.kind === 'video') {
    const video = asset.video;
    return [
      ['Kind', 'Video'],
      video?.width != null && video.height != null ? ['Picture', `${video.width}×${video.height}`] : null,
      video?.frameRate != null ? ['Frame rate', `${frameRateText(video.frameRate)} fps`] : null,
      ['Length', durationText(video?.durationSecs)],
      ['Sound', video?.hasAudio ? 'Yes' : 'None'],
      ['Size', sizeText(asset.sizeBytes)],
    ];
  }
  const audio = asset.audio;
  const rows: (readonly [string, string] | null)[] = [['Format', scanFormatText(asset)]];
  if (audio) {
    rows.push(['Sample rate', sampleRateText(audio.sampleRate)]);
    if (audio.bitsPerSample != null) rows.push(['Bit depth', `${audio.bitsPerSample}-bit${audio.sampleFormat === 'float' ? ' float' : ''}`]);
    rows.push(['Channels', channelsText(audio.channels)], ['Length', durationText(audio.durationSecs)], ['Peak', peakText(asset.stats?.peak)]);
    if (asset.loudness?.truePeakDbtp != null) rows.push(['True peak', `${signed(asset.loudness.truePeakDbtp)} dBTP`]);
    if (asset.loudness?.integratedLufs != null) rows.push(['Loudness', `${signed(asset.loudness.integratedLufs)} LUFS`]);
    if (audio.timeReference != null && audio.sampleRate) rows.push(['Time stamp', timeStampText(audio.timeReference, audio.sampleRate)]);
  }
  rows.push(['Size', sizeText(asset.sizeBytes)]);
  return rows;
}
