// The pieces the demo's made-up delivery checks are built of.

import type { Counts, FileFacts } from '../records/delivery_records';

// The outcome counts of a made-up check, which only passes or fails.
export function demoCounts(pass: number, fail: number): Counts {
  return { pass, fail, warn: 0, notChecked: 0, failWarningOnly: 0 };
}

// A 24-bit, 48 kHz stereo WAV of a made-up delivery, as a check reads it.
export function demoWavFacts(relPath: string, durationSecs: number, lufs: number, truePeakDbtp: number): FileFacts {
  return {
    relPath,
    fileName: relPath,
    format: 'wav',
    formatLabel: 'WAV',
    sampleRate: 48000,
    bitDepth: 24,
    float: false,
    channels: 2,
    durationSecs,
    frames: Math.round(durationSecs * 48000),
    timeReference: null,
    lufs,
    truePeakDbtp,
    quality: null,
    spans: [],
    isStem: false,
    version: null,
    error: null,
  };
}
