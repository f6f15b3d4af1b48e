// Scan: the folder being read, file by file, with the way to stop, scan again or go on.

import { useMemo, useState } from 'preact/hooks';
import { countText, durationText, frameRateText, numberText, sampleRateText, scanFormat } from '../../common/format';
import { groupOf } from '../../common/groups';
import type { Asset } from '../../records/types';
import { derived, filesToCheck, issuesAboveInfo } from '../../app/derive';
import type { Snapshot } from '../../app/model';
import { unheardFiles, type PageState } from '../../app/state';
import { useFocusWithSelection, useModel } from '../../common/hooks';
import { Modal } from '../../common/modal';
import { GroupChip, IssueMark, SkippedList, VideoChip, WaveformStrip } from '../../common/pieces';
import { VirtualList } from '../../common/virtual_list';
import { ProgressBar } from '../../common/run_pieces';

export const SCAN_ROW_HEIGHT = 48;

export function stageText(
  page: Pick<PageState, 'scanning' | 'stage' | 'found' | 'done' | 'total' | 'summary' | 'scanCutShort' | 'seen'>,
): string {
  if (page.scanning && page.stage === 'finding') {
    return page.found > 0 ? `Finding files… ${countText(page.found, 'file')} so far` : 'Finding files…';
  }
  if (page.scanning && page.stage === 'reading') {
    return page.total > 0 ? `Reading files… ${numberText(page.done)} of ${numberText(page.total)}` : 'Reading files…';
  }
  if (page.scanning) return 'Getting started…';
  if (page.summary?.cancelled) return 'Scan stopped. The files read so far are below.';
  if (page.scanCutShort) return 'The scan ended early. The files read so far are below.';
  const unheard = unheardFiles(page);
  if (unheard > 0) return `${countText(unheard, 'file')} of this scan didn't reach the page. Scan again to see them all.`;
  return 'Every file has been read.';
}

export function foundText(files: readonly Asset[]): string {
  let audio = 0;
  let video = 0;
  let midi = 0;
  let other = 0;
  let needLook = 0;
  for (const asset of files) {
    if (asset.kind === 'audio') audio += 1;
    else if (asset.kind === 'video') video += 1;
    else if (asset.kind === 'midi') midi += 1;
    else other += 1;
    if (issuesAboveInfo(asset)) needLook += 1;
  }
  let text = `Found ${countText(files.length, 'file')}: ${countText(audio, 'audio file')}`;
  if (video > 0) text += `, ${countText(video, 'video')}`;
  if (midi > 0) text += `, ${countText(midi, 'MIDI file')}`;
  if (other > 0) text += `, ${countText(other, 'other file')}`;
  text += '.';
  if (needLook === 1) text += ' 1 file needs a look.';
  else if (needLook > 1) text += ` ${numberText(needLook)} files need a look.`;
  return text;
}

export function reviewNote(page: Pick<PageState, 'review' | 'assets' | 'arrival' | 'clean'>): string | null {
  if (!page.review) return null;
  const sets = page.review.groups.length;
  const toCheck = filesToCheck(page);
  const copies = sets > 0 ? `${countText(sets, 'set')} of copies or versions to tidy` : 'No copies or old versions';
  const check = toCheck > 0 ? `${countText(toCheck, 'file')} to check` : 'nothing to fix';
  return `${copies}, ${check}.`;
}

export function progressShare(page: Pick<PageState, 'scanning' | 'done' | 'total' | 'scanCutShort'>): number {
  if (!page.scanning && !page.scanCutShort) return 100;
  if (page.total <= 0) return 4;
  return Math.round((page.done / page.total) * 100);
}

// `position` and `count` place the row among every file, which a screen reader says: the list draws only the rows
// near its view.
function FileRow({ asset, selected, tabStop, position, count, onSelect }: { asset: Asset; selected: boolean; tabStop: boolean; position: number; count: number; onSelect: () => void }) {
  const group = groupOf(asset.label.group);
  const format = scanFormat(asset);
  const inFolder = asset.relPath.includes('/') ? asset.relPath : null;
  const isVideo = asset.kind === 'video';
  const rate = isVideo
    ? asset.video?.frameRate != null
      ? `${frameRateText(asset.video.frameRate)} fps`
      : '–'
    : sampleRateText(asset.audio?.sampleRate);
  const duration = isVideo ? asset.video?.durationSecs : asset.audio?.durationSecs;
  const row = useFocusWithSelection<HTMLDivElement>(selected, 'file-row');
  return (
    <div
      ref={row}
      class={`file-row${selected ? ' selected' : ''}`}
      role="option"
      aria-selected={selected}
      aria-posinset={position}
      aria-setsize={count}
      tabIndex={tabStop ? 0 : -1}
      data-file={asset.fileName}
      data-id={asset.id}
      onClick={onSelect}
      onKeyDown={(event) => {
        if (event.key === 'Enter') onSelect();
      }}
    >
      <WaveformStrip
        waveform={asset.waveform}
        height={28}
        colour={group.colour}
        muted={asset.audio === null}
        label={`Waveform of ${asset.fileName}`}
      />
      <span class="file-name">
        <span class="file-title" title={asset.fileName}>
          {asset.fileName}
        </span>
        {inFolder ? (
          <span class="file-path" title={inFolder}>
            {inFolder}
          </span>
        ) : null}
      </span>
      <span class="file-group">
        {isVideo ? <VideoChip /> : asset.kind === 'audio' || asset.kind === 'midi' ? <GroupChip group={asset.label.group} /> : null}
      </span>
      <span class="file-format">
        {format.main}
        {format.detail ? <span class="quiet"> {format.detail}</span> : null}
      </span>
      <span class="file-rate">{rate}</span>
      <span class="file-duration">{durationText(duration)}</span>
      <span class="file-issues">
        <IssueMark issues={asset.issues} />
      </span>
    </div>
  );
}

function SkippedDialog({ items, onClose }: { items: Snapshot['page']['skipped']; onClose: () => void }) {
  return (
    <Modal label="Left out" onClose={onClose}>
      <h2>{countText(items.length, 'item')} left out</h2>
      <SkippedList items={items} />
      <div class="dialog-buttons">
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}

export function ScanScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page } = snapshot;
  const { files, anyTrack } = derived(page);
  const found = useMemo(() => foundText(files), [files]);
  const [showSkipped, setShowSkipped] = useState(false);
  // A scan stopped or cut short read only part of the folder: the files go on to Arrange, not to the clean-up
  // that compares the whole folder.
  const stopped = page.summary?.cancelled === true || page.scanCutShort;
  const note = page.scanning ? null : reviewNote(page);
  const selectedIndex = page.selectedId === null ? -1 : files.findIndex((asset) => asset.id === page.selectedId);
  const share = progressShare(page);

  return (
    <section class="screen scan" data-screen-body="scan">
      <header class="screen-head">
        <div>
          <h1>Scan</h1>
          <p class="stage" aria-live="polite" data-stage={page.stage ?? ''}>
            {stageText(page)}
          </p>
          {files.length > 0 ? <p class="found">{found}</p> : null}
          {note ? <p class="review-note">{note}</p> : null}
        </div>
        <div class="button-row">
          {page.scanning ? (
            <button type="button" onClick={() => void model.stopScan()}>
              Stop scan
            </button>
          ) : (
            <button type="button" disabled={snapshot.frame.preparing} onClick={() => void model.rescan()}>
              Scan again
            </button>
          )}
          <button
            type="button"
            class="primary"
            data-tour="scan-continue"
            disabled={page.scanning || !anyTrack}
            onClick={() => model.goTo(stopped ? 'arrange' : 'clean')}
          >
            {stopped ? 'Continue to Arrange' : 'Continue to Clean'}
          </button>
        </div>
      </header>
      <ProgressBar share={share} label="Scan progress" />
      {files.length > 0 ? (
        <VirtualList
          class="file-list"
          label="Files found"
          items={files}
          rowHeight={SCAN_ROW_HEIGHT}
          keyOf={(asset) => asset.id}
          revealIndex={selectedIndex}
          keepIndex={selectedIndex === -1 ? 0 : selectedIndex}
          renderRow={(asset, index) => (
            <FileRow
              asset={asset}
              selected={asset.id === page.selectedId}
              tabStop={asset.id === page.selectedId || (selectedIndex === -1 && index === 0)}
              position={index + 1}
              count={files.length}
              onSelect={() => model.select(asset.id)}
            />
          )}
        />
      ) : !page.scanning ? (
        <p class="empty">No files in this folder yet. Add some and scan again.</p>
      ) : null}
      {page.skipped.length > 0 ? (
        <button type="button" class="link" onClick={() => setShowSkipped(true)}>
          {`${countText(page.skipped.length, 'item')} left out`}
        </button>
      ) : null}
      {showSkipped ? <SkippedDialog items={page.skipped} onClose={() => setShowSkipped(false)} /> : null}
    </section>
  );
}
