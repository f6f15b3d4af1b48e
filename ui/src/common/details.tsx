// The file details panel beside Scan, Clean, Check and Arrange: the selected file, its player, what Vorn took it
// for, whether it is in the session, and its facts.

import { useEffect, useState } from 'preact/hooks';
import {
  channelsText,
  confidenceWord,
  durationText,
  frameRateText,
  labelSourceText,
  measuredBadge,
  peakText,
  sampleRateText,
  scanFormatText,
  sizeText,
  styleLabelText,
} from './format';
import { inWindow } from '../bridge/bridge';
import { GROUPS, groupOf } from './groups';
import type { Asset, GroupId } from '../records/types';
import { findingLists } from '../features/session/check';
import { renamedDecisions, tidyTrackName, MAX_TRACK_NAME, presentName } from '../features/session/clean';
import { derived, setAsideIds, trackFiles } from '../app/derive';
import { dragOutOf } from './drag_out';
import type { Snapshot } from '../app/model';
import { clockText, firstSoundSecs } from './player';
import { DragHandle } from './drag_handle';
import { FavouriteStar } from './favourite_star';
import { useModel } from './hooks';
import { GroupChip, WaveformStrip } from './pieces';
import { usePlayers } from './players';

const SKIP_SECS = 10;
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

function Facts({ rows }: { rows: readonly (readonly [string, string] | null)[] }) {
  return (
    <dl class="details-facts">
      {rows.map((row) =>
        row ? (
          <div key={row[0]}>
            <dt>{row[0]}</dt>
            <dd>{row[1]}</dd>
          </div>
        ) : null,
      )}
    </dl>
  );
}

function fileRows(asset: Asset): (readonly [string, string] | null)[] {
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

function Tagged({ text, from }: { text: string; from: 'name' | 'heard' }) {
  return (
    <>
      {text}{' '}
      <span class="tag" title={from === 'name' ? 'Written in the file name' : 'Vorn’s estimate from the sound'}>
        {from}
      </span>
    </>
  );
}

function Music({ asset }: { asset: Asset }) {
  const style = asset.features?.style;
  const heardTempo = (asset.features as { tempoBpm?: unknown } | null)?.tempoBpm;
  const rows: { term: string; value: preact.ComponentChildren }[] = [];
  if (asset.tempoBpm !== null) rows.push({ term: 'Tempo', value: <Tagged text={`${asset.tempoBpm} BPM`} from="name" /> });
  else if (typeof heardTempo === 'number') rows.push({ term: 'Tempo', value: <Tagged text={`${Math.round(heardTempo * 10) / 10} BPM`} from="heard" /> });
  if (asset.key) rows.push({ term: 'Key', value: <Tagged text={`${asset.key.tonic} ${asset.key.mode}`} from="name" /> });
  for (const [term, list] of [['Genre', style?.genres ?? []], ['Mood', style?.moods ?? []]] as const) {
    if (list.length > 0) {
      const text = list.map((guess) => `${styleLabelText(guess.label)} (${confidenceWord(guess.confidence)})`).join(', ');
      rows.push({ term, value: <Tagged text={text} from="heard" /> });
    }
  }
  if (rows.length === 0) return null;
  return (
    <section class="details-section">
      <h3>Music</h3>
      <dl class="details-facts">
        {rows.map((row) => (
          <div key={row.term}>
            <dt>{row.term}</dt>
            <dd>{row.value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

function TrackName({ asset, name, onSave }: { asset: Asset; name: string; onSave: (name: string) => void }) {
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name, asset.id]);
  const save = () => {
    const tidy = tidyTrackName(text);
    if (tidy !== '' && tidy !== name) onSave(tidy);
    else setText(name);
  };
  return (
    <input
      class="details-name"
      type="text"
      aria-label="Track name"
      maxLength={MAX_TRACK_NAME}
      value={text}
      onInput={(event) => setText(event.currentTarget.value)}
      onBlur={save}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          save();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          setText(name);
        }
      }}
    />
  );
}

export function DetailsPanel({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const players = usePlayers();
  const { page, frame } = snapshot;
  const asset = page.selectedId !== null ? page.assets.get(page.selectedId) : undefined;
  if (!asset) {
    return (
      <aside class="details" aria-label="Details">
        <p class="quiet">Select a file to see its details.</p>
      </aside>
    );
  }
  const files = derived(page).files;
  const aside = setAsideIds(files, page.review, page.clean);
  const isAside = aside.has(asset.id);
  const isTrack = trackFiles(page).some((track) => track.id === asset.id);
  const mixTracks = frame.sessionMix?.tracks ?? {};
  const mixNames: Record<string, string> = {};
  for (const [path, track] of Object.entries(mixTracks)) if (track.name) mixNames[path] = track.name;
  const name = presentName(asset, { decisions: page.decisions, mixNames, pairNames: {} });
  const stem = asset.kind === 'audio' || asset.kind === 'midi';
  const playable = asset.audio !== null && asset.kind === 'audio';
  const preview = players.states.preview;
  const playingThis = preview.playingId === asset.id;
  const first = firstSoundSecs(asset);
  const firstAt = first + 0.15;
  const decision = page.decisions[asset.id];
  const group: GroupId = decision?.group ?? asset.label.group;
  const instrument = decision?.instrument ?? asset.label.instrument ?? '';
  const findings = findingLists([asset], page.review, {}, new Set()).shown.filter((finding) => finding.assetId === asset.id);
  const heard = asset.features?.heard ?? [];
  const mix = mixTracks[asset.relPath];

  const moveTo = (next: GroupId, nextInstrument: string) => {
    const current = page.decisions[asset.id];
    const inGroup = Object.values(page.decisions).filter((d) => d.group === next && d.order !== null).length;
    const base = current ?? { group: asset.label.group, name, order: null };
    const moved = { ...base, group: next, order: next === base.group ? base.order : inGroup };
    const updated = nextInstrument.trim() === '' ? (({ instrument: _drop, ...rest }) => rest)(moved) : { ...moved, instrument: nextInstrument.trim() };
    model.changeDecisions({ ...page.decisions, [asset.id]: updated });
  };

  return (
    <aside class="details" aria-label="Details" data-details={asset.id}>
      {isAside ? <p class="details-aside">Set aside on the Clean screen. It won’t be in the session.</p> : null}
      <header class="details-head">
        {isTrack ? (
          <TrackName asset={asset} name={name} onSave={(next) => model.changeDecisions(renamedDecisions(page.decisions, [{ asset, name: next }]))} />
        ) : (
          <h2 class="details-title">{asset.fileName}</h2>
        )}
        {asset.kind === 'audio' ? <FavouriteStar snapshot={snapshot} asset={asset} name={isTrack ? name : asset.fileName} /> : null}
        {asset.kind === 'audio' && dragOutOf(model.bridge, inWindow()) === 'window' ? (
          <DragHandle paths={[asset.absPath]} label={`${isTrack ? name : asset.fileName}: drag into your DAW`} class="details-drag">
            Drag to DAW
          </DragHandle>
        ) : null}
        <p class="file-path quiet" title={asset.absPath}>
          {asset.relPath}
        </p>
      </header>
      <div class="details-player">
        <button
          type="button"
          disabled={!playable}
          title={!playable ? undefined : playingThis ? 'Stop (Space)' : 'Play from the first sound (Space)'}
          onClick={() => players.toggle(asset)}
        >
          {!playable ? 'This file can’t be played' : playingThis ? 'Stop' : 'Play from the first sound'}
        </button>
        <WaveformStrip
          waveform={asset.waveform}
          height={44}
          colour={groupOf(group).colour}
          muted={!playable}
          position={playingThis ? preview.share : null}
          label={`Waveform of ${asset.fileName}`}
          {...(playable
            ? {
                onSeek: (share: number) => {
                  if (playingThis) players.seekTo(share);
                  else players.toggle(asset, share * (asset.audio?.durationSecs ?? 0));
                },
              }
            : {})}
        />
        {playable ? (
          <div class="details-skips">
            <button type="button" title="Back 10 s (←)" disabled={!playingThis} onClick={() => players.skip(-SKIP_SECS)}>
              Back 10 seconds
            </button>
            <button type="button" title="Play from where the sound starts" onClick={() => players.toggle(asset, first)}>
              {firstAt > 0.5 ? `First sound · ${clockText(firstAt)}` : 'First sound'}
            </button>
            <button type="button" title="Forward 10 s (→)" disabled={!playingThis} onClick={() => players.skip(SKIP_SECS)}>
              Forward 10 seconds
            </button>
            <span class="quiet">
              {clockText(playingThis ? preview.position : 0)} / {clockText(asset.audio?.durationSecs)}
            </span>
          </div>
        ) : null}
      </div>
      {stem ? (
        <section class="details-section">
          <h3>Identified as</h3>
          {isTrack ? (
            <div class="details-identify">
              <select aria-label="Part" value={group} onChange={(event) => moveTo(event.currentTarget.value as GroupId, instrument)}>
                {GROUPS.map((g) => (
                  <option key={g.id} value={g.id}>
                    {g.name}
                  </option>
                ))}
              </select>
              <input
                type="text"
                placeholder="Instrument"
                value={instrument}
                onChange={(event) => moveTo(group, event.currentTarget.value)}
              />
            </div>
          ) : (
            <p>
              <GroupChip group={group} /> {instrument}
            </p>
          )}
          <p class="quiet">
            {decision && decision.group !== asset.label.group
              ? `Moved by you. Vorn's suggestion was ${groupOf(asset.label.group).name}.`
              : `${labelSourceText(asset.label, asset.features?.reason)}. ${isTrack ? 'Wrong? Change the part or type the instrument.' : ''}`}
          </p>
          {heard.length > 0 ? (
            <div class="details-heard">
              <h4>Sounds Vorn heard</h4>
              {heard.map((sound) => {
                const percent = Math.round((sound.score ?? 0) * 100);
                return (
                  <div class="heard-row" key={sound.label}>
                    <span>{sound.label}</span>
                    <span class="heard-bar">
                      <span style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
                    </span>
                    <span>{percent}%</span>
                  </div>
                );
              })}
            </div>
          ) : null}
          <button
            type="button"
            onClick={() => model.changeClean({ ...page.clean, [`file:${asset.id}`]: { keep: 'file', include: isAside } })}
          >
            {isAside ? 'Bring back into the session' : 'Remove from the session'}
          </button>
        </section>
      ) : null}
      {asset.kind === 'video' ? <p class="quiet">A picture file. Choose it on the Deliver screen to deliver it with the session.</p> : null}
      {mix ? (
        <section class="details-section">
          <h3>
            Mix{frame.sessionMix?.daw ? ` · from ${frame.sessionMix.daw}` : ''}
          </h3>
          <MixLines track={mix} />
        </section>
      ) : null}
      <section class="details-section">
        <h3>File</h3>
        <Facts rows={fileRows(asset)} />
      </section>
      <Music asset={asset} />
      {findings.length > 0 ? (
        <section class="details-section">
          <h3>Worth checking</h3>
          <ul class="details-findings">
            {findings.map((finding, index) => {
              const badge = measuredBadge(finding.measured);
              return (
                <li key={`${finding.code}-${index}`}>
                  {finding.message}{' '}
                  <span class="badge-soft" title={badge.hint}>
                    {badge.text}
                  </span>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </aside>
  );
}

// The mixer lines a DAWproject carried for this file; the record says more than the page needs to know.
function MixLines({ track }: { track: Record<string, unknown> }) {
  const lines = Array.isArray(track.lines) ? track.lines.filter((line): line is string => typeof line === 'string') : [];
  if (lines.length === 0) return <p class="quiet">Default channel: unity, centred.</p>;
  return (
    <ul>
      {lines.map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}
