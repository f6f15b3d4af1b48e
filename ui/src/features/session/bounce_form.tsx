// The parts of the bounce form after where it is for: its format, its name and place, the picture it carries and
// the preview of the files it will write.

import { memo } from 'preact/compat';
import { countText, durationText, videoText, lastPart } from '../../common/format';
import type { Asset } from '../../records/types';
import { GroupChip } from '../../common/pieces';
import { PlanHead, SampleRateSelect } from '../../common/run_pieces';
import {
  FORMAT_NAMES,
  aafLine,
  chosenVideo,
  factsLine,
  itemChange,
  itemLength,
  keepRateText,
  previewLine,
  shortPath,
  type BuildPlan,
  type BuildProfile,
  type FactConfidence,
  type SampleFormat,
  type VideoChoice,
} from './deliver';

const RATES = [null, 44100, 48000, 88200, 96000];
const FORMATS: readonly SampleFormat[] = ['i16', 'i24', 'f32'];
const MAX_SESSION_NAME = 100;

export function FormatFields({ settings, setSettings, sessionRate, disabled }: { settings: BuildProfile; setSettings: (settings: BuildProfile) => void; sessionRate: number | null; disabled: boolean }) {
  return (
    <fieldset class="format" disabled={disabled}>
      <legend>Format</legend>
      <SampleRateSelect
        rate={settings.sampleRate}
        rates={RATES}
        text={(rate) => (rate === null ? keepRateText(sessionRate) : `${rate / 1000} kHz`)}
        onChange={(sampleRate) => setSettings({ ...settings, sampleRate })}
      />
      <div role="radiogroup" aria-label="Bit depth">
        {FORMATS.map((format) => (
          <label key={format}>
            <input type="radio" name="bit-depth" checked={settings.format === format} onChange={() => setSettings({ ...settings, format })} /> {FORMAT_NAMES[format]}
          </label>
        ))}
      </div>
      <label>
        <input type="checkbox" checked={settings.numberFiles} onChange={(event) => setSettings({ ...settings, numberFiles: event.currentTarget.checked })} /> Number the files in track order
      </label>
      {settings.daw === 'other' ? (
        <label title="An AAF made for video editors: Premiere Pro, DaVinci Resolve and Media Composer. For a DAW, pick that DAW: Cubase, Logic, Studio One and Pro Tools each get their own AAF.">
          <input type="checkbox" checked={settings.aaf === true} onChange={(event) => setSettings({ ...settings, aaf: event.currentTarget.checked })} /> Also write an AAF (Premiere Pro, DaVinci
          Resolve, Media Composer)
        </label>
      ) : aafLine(settings.daw) ? (
        <p class="quiet">{aafLine(settings.daw)}</p>
      ) : null}
    </fieldset>
  );
}

export interface SaveAsProps {
  sessionName: string;
  setSessionName: (name: string) => void;
  destination: string | null;
  onChooseDestination: () => void;
  plan: BuildPlan | null;
  disabled: boolean;
}

export function SaveAsFields({ sessionName, setSessionName, destination, onChooseDestination, plan, disabled }: SaveAsProps) {
  return (
    <fieldset class="save-as" disabled={disabled}>
      <legend>Save as</legend>
      <label>
        Session name <input maxLength={MAX_SESSION_NAME} value={sessionName} onInput={(event) => setSessionName(event.currentTarget.value)} />
      </label>
      <p>
        In <span class="path" title={destination ?? undefined}>{shortPath(destination)}</span>{' '}
        <button
          type="button"
          onClick={onChooseDestination}
        >
          Change…
        </button>
      </p>
      {plan ? <p class="quiet">{`A new folder, ${plan.folderName}. Nothing existing is replaced.`}</p> : null}
    </fieldset>
  );
}

export function PictureFields({ videos, videoChoice, setVideoChoice, disabled }: { videos: Asset[]; videoChoice: VideoChoice; setVideoChoice: (choice: VideoChoice) => void; disabled: boolean }) {
  return (
    <fieldset class="picture" disabled={disabled}>
      <legend>Picture</legend>
      {videos.map((video: Asset) => (
        <label key={video.id}>
          <input type="radio" name="picture" checked={chosenVideo(videos, videoChoice) === video.id} onChange={() => setVideoChoice({ kind: 'file', id: video.id })} /> {video.fileName}{' '}
          <span class="quiet">{`${videoText(video.video)} · ${durationText(video.video?.durationSecs)}`}</span>
        </label>
      ))}
      <label>
        <input type="radio" name="picture" checked={videoChoice.kind === 'none'} onChange={() => setVideoChoice({ kind: 'none' })} /> No picture <span class="quiet">Audio only</span>
      </label>
    </fieldset>
  );
}

type PreviewProps = { plan: BuildPlan | null; planning: boolean; noTracks: boolean; sureness: FactConfidence };

function samePreview(before: PreviewProps, after: PreviewProps): boolean {
  return (
    before.plan === after.plan &&
    before.planning === after.planning &&
    before.noTracks === after.noTracks &&
    before.sureness.tempo === after.sureness.tempo &&
    before.sureness.key === after.sureness.key
  );
}

// Drawn again only when the plan or what it says of it changes: a bounce's progress draws the form once a frame, and a
// session of thousands of tracks lists thousands of files here.
export const PlanPreview = memo(function PlanPreview({ plan, planning, noTracks, sureness }: PreviewProps) {
  return (
    <section class="preview">
      <h3>Preview</h3>
      {plan ? (
        <>
          <p>{previewLine(plan)}</p>
          <p>{factsLine(plan, sureness)}</p>
          {plan.notes.map((note) => (
            <p key={note} class="quiet">
              {note}
            </p>
          ))}
          <table class="plan-files" aria-label="Files to write">
            <PlanHead columns={['No.', 'Track', 'Group', 'File', 'Length', 'Change']} />
            <tbody>
              {plan.items.map((item, index) => (
                <tr key={item.assetId}>
                  <td>{index + 1}</td>
                  <td>{item.name}</td>
                  <td>
                    <GroupChip group={item.group} />
                  </td>
                  <td title={item.sourceRel}>{lastPart(item.file)}</td>
                  <td>{itemLength(item)}</td>
                  <td>{itemChange(item)}</td>
                </tr>
              ))}
              {plan.midi.map((midi, index) => (
                <tr key={midi.assetId}>
                  <td>{plan.items.length + index + 1}</td>
                  <td>{midi.name}</td>
                  <td>
                    <GroupChip group={midi.group} />
                  </td>
                  <td title={midi.sourceRel}>{lastPart(midi.file)}</td>
                  <td>MIDI</td>
                  <td>{`${countText(midi.noteCount, 'note')}, copied exactly`}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ) : noTracks ? (
        <p>Nothing to build yet: there are no audio tracks. Add files to the folder and scan again, or bring back files set aside on Clean.</p>
      ) : planning ? (
        <p>Working it out…</p>
      ) : null}
    </section>
  );
}, samePreview);
