// Records as the program sends them, built from a few fields that matter to a test.

import type { Asset, AudioInfo, CopyGroup, Finding, GroupId, Label, SessionReview } from '../src/records/types';

let counter = 0;

type AssetChanges = Omit<Partial<Asset>, 'audio' | 'label'> & {
  audio?: Partial<AudioInfo> | null;
  label?: Partial<Label>;
  group?: GroupId;
};

export function asset(changes: AssetChanges = {}): Asset {
  counter += 1;
  const id = changes.id ?? `a${counter.toString().padStart(15, '0')}`;
  const fileName = changes.fileName ?? `${id}.wav`;
  const { audio, label, group, ...rest } = changes;
  return {
    id,
    relPath: fileName,
    absPath: `/music/Song/${fileName}`,
    fileName,
    extension: 'wav',
    sizeBytes: 1000,
    modifiedUnix: 1_700_000_000,
    kind: 'audio',
    container: 'wav',
    audio:
      audio === null
        ? null
        : { codec: '24-bit PCM', sampleRate: 48000, channels: 2, bitsPerSample: 24, sampleFormat: 'int', durationSecs: 10, ...audio },
    stats: { peak: 0.5, silent: false, leadSilenceFrames: 0 },
    waveform: null,
    label: { group: group ?? 'drums', instrument: null, confidence: 'high', source: 'filename', matched: null, ...label },
    tempoBpm: null,
    key: null,
    issues: [],
    loudness: null,
    features: null,
    audioHash: null,
    fileHash: null,
    video: null,
    ...rest,
  };
}

export function copyGroup(id: string, members: string[], keeper: string, confidence: CopyGroup['confidence'] = 'medium'): CopyGroup {
  return { id, kind: 'versions', confidence, members, keeper, reason: 'two versions' };
}

export function finding(assetId: string, severity: Finding['severity'], code = 'clipping'): Finding {
  return { assetId, code, area: 'check', severity, measured: true, message: `${code} in ${assetId}` };
}

export function review(changes: Partial<SessionReview> = {}): SessionReview {
  return { groups: [], findings: [], pairs: [], session: { tempo: null, key: null, sampleRate: null, warnings: [] }, ...changes };
}
