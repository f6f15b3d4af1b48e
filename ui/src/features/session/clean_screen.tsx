// Clean: files that may not belong, sets of copies, stereo pairs, every stem and names for tracks whose file names
// say nothing. Nothing here touches a file; every choice is a clean choice or a decision, saved and undoable.

import { useMemo, useState } from 'preact/hooks';
import { cleanFormatText, durationText, openedText, sampleRateText } from '../../common/format';
import { groupOf } from '../../common/groups';
import { readNamePrefixes, writeJson, KEYS } from '../../app/settings';
import type { Asset, CleanChoices } from '../../records/types';
import {
  CONFIDENCE_BADGES,
  KIND_TITLES,
  MAX_PREFIX,
  MAX_TRACK_NAME,
  cleanHeadline,
  continueText,
  groupActions,
  groupState,
  nameTracksNote,
  namePrefixOf,
  offeredPairs,
  prefixInput,
  problemRows,
  removedStatus,
  renamedDecisions,
  stemMatches,
  studioNamePrefix,
  suggestedNames,
  longestSecs,
  waveShare,
} from './clean';
import { derived, folderName, setAsideIds, trackFiles } from '../../app/derive';
import type { Snapshot } from '../../app/model';
import { useModel } from '../../common/hooks';
import { GroupChip, WaveformStrip } from '../../common/pieces';
import { usePlayers } from '../../common/players';

const STEM_FILTER_FROM = 8;

function PlayButton({ asset }: { asset: Asset }) {
  const players = usePlayers();
  const playing = players.states.preview.playingId === asset.id;
  const disabled = asset.audio === null || asset.stats?.silent === true;
  return (
    <button
      type="button"
      class="play"
      disabled={disabled}
      aria-label={`${playing ? 'Stop' : 'Play'} ${asset.fileName}`}
      onClick={() => players.toggle(asset)}
    >
      {playing ? '■' : '▶'}
    </button>
  );
}

// One waveform in its group's column: every column is as wide, and the waveform takes its length's share of the
// group's longest file, so the same moment lines up on every row.
function Strip({ asset, faint, longest, height = 28 }: { asset: Asset; faint: boolean; longest: number | null; height?: number }) {
  const players = usePlayers();
  const preview = players.states.preview;
  return (
    <span class="clean-wave">
      <span class="clean-wave-fill" style={{ width: `${(waveShare(asset, longest) * 100).toFixed(2)}%` }}>
        <WaveformStrip
          waveform={asset.waveform}
          height={height}
          colour={groupOf(asset.label.group).colour}
          muted={faint}
          position={preview.sounding.includes(asset.id) ? preview.share : null}
          label={`Waveform of ${asset.fileName}`}
        />
      </span>
    </span>
  );
}

export function CleanScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame, settings } = snapshot;
  const { files, waiting } = derived(page);
  const clean = page.clean;
  const review = page.review;
  const root = page.source?.root ?? '';
  const change = (key: string, choice: CleanChoices[string] | undefined) => {
    // A radio reports one choice twice, by its click and by its change; the second changes nothing.
    if (JSON.stringify(clean[key]) === JSON.stringify(choice)) return;
    const next: CleanChoices = { ...clean };
    if (choice === undefined) delete next[key];
    else next[key] = choice;
    model.changeClean(next);
  };

  const problems = useMemo(() => problemRows(files, clean), [files, clean]);
  const aside = useMemo(() => setAsideIds(files, review, clean), [files, review, clean]);
  const kept = useMemo(() => new Set(files.filter((asset) => !aside.has(asset.id)).map((asset) => asset.id)), [files, aside]);
  const pairs = offeredPairs(review, clean, kept);
  const stems = files.filter((asset) => asset.kind === 'audio' || asset.kind === 'midi');
  const [filter, setFilter] = useState('');
  const [prefixes, setPrefixes] = useState(() => model.readStored(readNamePrefixes));
  const prefix = namePrefixOf(root, folderName(page.source), prefixes, studioNamePrefix(settings.studio.profile));
  const mixNames: Record<string, string> = {};
  for (const [path, track] of Object.entries(frame.sessionMix?.tracks ?? {})) if (track.name) mixNames[path] = track.name;
  const pairNames: Record<string, string> = {};
  for (const { pair, joined } of pairs) if (joined) pairNames[pair.left] = pair.name;
  const tracks = trackFiles(page);
  const suggestions = suggestedNames(tracks, { decisions: page.decisions, mixNames, pairNames }, prefix);
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [unticked, setUnticked] = useState<Record<string, boolean>>({});
  const [named, setNamed] = useState<number | null>(null);
  const ticked = suggestions.filter((row) => !unticked[row.asset.id]);
  const byId = (id: string) => page.assets.get(id);
  const nowSecs = Date.now() / 1000;

  const setPrefix = (text: string) => {
    const next = { ...prefixes, [root]: prefixInput(text) };
    model.writeStored((store) => writeJson(store, KEYS.namePrefix, next));
    setPrefixes(next);
  };

  const useNames = () => {
    const renames = ticked.map((row) => ({ asset: row.asset, name: (typed[row.asset.id] ?? '').trim() || row.suggested }));
    model.changeDecisions(renamedDecisions(page.decisions, renames));
    setNamed(renames.length);
  };

  // Each list's waveforms share the scale of its longest file, worked out once a draw rather than once a row.
  const problemsLongest = longestSecs(problems.map((problem) => problem.asset));
  const stemsLongest = longestSecs(stems);
  const visibleStems = stems.filter((asset) =>
    stemMatches(asset, page.decisions[asset.id]?.instrument ?? asset.label.instrument, aside.has(asset.id), filter),
  );
  const removedCount = stems.filter((asset) => aside.has(asset.id)).length;

  return (
    <section class="screen clean" data-screen-body="clean">
      <header class="screen-head">
        <div>
          <h1>Clean</h1>
          <p class="clean-line">{cleanHeadline(review, problems, clean)}</p>
          <p class="quiet">
            Nothing is deleted or moved. Files you set aside are simply left out of the session, and you can bring them
            back at any time.
          </p>
        </div>
        <div class="button-row">
          <button type="button" class="primary" onClick={() => model.goTo('check')} data-tour="clean-continue">
            {continueText(waiting)}
          </button>
        </div>
      </header>

      {problems.length > 0 ? (
        <section class="clean-section" aria-label="Files that may not belong">
          <h2>Files that may not belong</h2>
          <p class="quiet">Silent, empty or damaged. Vorn suggests leaving the useless ones out; keep any you need. Nothing is deleted.</p>
          <p class="status">{`${problems.filter((row) => row.leftOut).length} of ${problems.length} left out`}</p>
          {problems.map((row) => (
            <div class={`clean-row${row.leftOut ? ' aside' : ''}`} key={row.asset.id} data-id={row.asset.id} onClick={() => model.select(row.asset.id)}>
              <PlayButton asset={row.asset} />
              <span class="file-name">
                <span class="file-title">
                  <span class="file-title-text" title={row.asset.fileName}>
                    {row.asset.fileName}
                  </span>
                </span>
                <span class="file-path">{row.reason}</span>
              </span>
              <Strip asset={row.asset} faint={row.leftOut} longest={problemsLongest} />
              <span role="radiogroup" aria-label={`Keep ${row.asset.fileName}?`} class="choice">
                {[true, false].map((include) => (
                  <label key={String(include)}>
                    <input
                      type="radio"
                      name={`problem-${row.asset.id}`}
                      checked={row.leftOut !== include}
                      onClick={() => change(`file:${row.asset.id}`, { keep: 'file', include })}
                      onChange={() => change(`file:${row.asset.id}`, { keep: 'file', include })}
                    />
                    {include ? 'Keep' : 'Leave out'}
                  </label>
                ))}
              </span>
            </div>
          ))}
        </section>
      ) : null}

      {(review?.groups ?? []).map((group) => {
        const state = groupState(group, clean);
        const title = KIND_TITLES[group.kind];
        const membersLongest = longestSecs(group.members.map(byId));
        return (
          <section
            class={`clean-card${state.waiting ? ' waiting' : ''}`}
            key={group.id}
            data-group-id={group.id}
            data-tour={state.waiting ? 'copy-group-waiting' : undefined}
          >
            <header>
              <h2>{title}</h2>
              <span class="badge-soft" title="How sure Vorn is that these belong together">
                {CONFIDENCE_BADGES[group.confidence]}
              </span>
              <span class="status">{state.status}</span>
            </header>
            <p class="quiet">{group.reason}</p>
            <div role="radiogroup" aria-label={`Which file to keep: ${title}`}>
              {group.members.map((id) => {
                const member = byId(id);
                if (!member) return null;
                const setAside = !state.kept.includes(id);
                return (
                  // The row's click selects the file and draws the card again before the radio's change event
                  // comes, so the radio takes its choice on its own click (a click, or Space), which comes first.
                  <div class={`clean-row${setAside ? ' aside' : ''}`} key={id} data-id={id} onClick={() => model.select(id)}>
                    <input
                      type="radio"
                      name={`keep-${group.id}`}
                      aria-label={`Keep only ${member.fileName}`}
                      checked={state.kept.length === 1 && state.kept[0] === id}
                      onClick={() => change(group.id, { keep: 'one', keeper: id })}
                      onChange={() => change(group.id, { keep: 'one', keeper: id })}
                    />
                    <PlayButton asset={member} />
                    <span class="file-name">
                      <span class="file-title">
                        <span class="file-title-text" title={member.fileName}>
                          {member.fileName}
                        </span>
                        {id === group.keeper ? <span class="tag">Suggested</span> : null}
                        {setAside ? <span class="tag">Set aside</span> : null}
                      </span>
                      <span class="file-path">{member.relPath}</span>
                    </span>
                    <Strip asset={member} faint={setAside} longest={membersLongest} height={32} />
                    <span class="file-format">{cleanFormatText(member)}</span>
                    <span class="file-rate">{sampleRateText(member.audio?.sampleRate)}</span>
                    <span class="file-duration">{durationText(member.audio?.durationSecs)}</span>
                    <span class="file-changed">{member.modifiedUnix !== null ? openedText(member.modifiedUnix, nowSecs) : '–'}</span>
                  </div>
                );
              })}
            </div>
            <footer class="button-row">
              {groupActions(group, clean).map((action) => (
                <button type="button" key={action.text} class={action.main ? 'primary' : ''} onClick={() => change(group.id, action.choice)}>
                  {action.text}
                </button>
              ))}
            </footer>
          </section>
        );
      })}

      {pairs.length > 0 ? (
        <section class="clean-section" aria-label="Stereo pairs">
          <h2>Stereo pairs</h2>
          <p class="quiet">Mono files named left and right. Joined, they become one stereo track in the session; the originals stay as they are.</p>
          <p class="status">{`${pairs.filter((p) => p.joined).length} of ${pairs.length} joined`}</p>
          {pairs.map(({ pair, joined }) => (
            <div class="clean-row" key={pair.left} data-pair={pair.left}>
              <span class="file-name">
                <span class="file-title">
                  <span class="file-title-text" title={pair.name}>
                    {pair.name}
                  </span>{' '}
                  <span class="tag">L + R</span>
                </span>
                <span class="file-path">{`${byId(pair.left)?.fileName ?? pair.left} + ${byId(pair.right)?.fileName ?? pair.right} · ${pair.reason}`}</span>
              </span>
              <span role="radiogroup" aria-label={`Join ${pair.name}?`} class="choice">
                {[true, false].map((join) => (
                  <label key={String(join)}>
                    <input type="radio" name={`pair-${pair.left}`} checked={joined === join} onChange={() => change(`pair:${pair.left}`, { keep: 'pair', join })} />
                    {join ? 'Join as stereo' : 'Keep two'}
                  </label>
                ))}
              </span>
            </div>
          ))}
        </section>
      ) : null}

      {stems.length > 0 ? (
        <section class="clean-section" aria-label="Every stem">
          <h2>Every stem</h2>
          <p class="quiet">
            Remove anything you don’t want in the session. Removed files are left out of the bounce, and Tidy moves them
            into a Set aside folder; nothing is thrown away.
          </p>
          <p class="status">{removedStatus(removedCount, stems.length)}</p>
          {stems.length > STEM_FILTER_FROM ? (
            <input type="search" class="stem-filter" placeholder="Filter: name, part, folder" value={filter} onInput={(event) => setFilter(event.currentTarget.value)} />
          ) : null}
          {visibleStems.length === 0 ? <p class="empty">{`No stems match “${filter}”.`}</p> : null}
          {visibleStems.map((asset) => {
            const removed = aside.has(asset.id);
            return (
              <div class={`clean-row${removed ? ' aside' : ''}`} key={asset.id} data-id={asset.id} onClick={() => model.select(asset.id)}>
                <PlayButton asset={asset} />
                <span class="file-name">
                  <span class="file-title">
                    <span class="file-title-text" title={asset.fileName}>
                      {asset.fileName}
                    </span>
                    {removed ? <span class="tag">Removed</span> : null}
                  </span>
                  <span class="file-path">{asset.relPath}</span>
                </span>
                <Strip asset={asset} faint={removed} longest={stemsLongest} />
                <GroupChip group={page.decisions[asset.id]?.group ?? asset.label.group} />
                <button
                  type="button"
                  title={removed ? 'Bring back into the session' : 'Remove from the session'}
                  aria-label={removed ? `Bring back ${asset.fileName}` : `Remove ${asset.fileName}`}
                  onClick={(event) => {
                    event.stopPropagation();
                    change(`file:${asset.id}`, { keep: 'file', include: removed });
                  }}
                >
                  {removed ? 'Bring back' : `Remove ${asset.fileName}`}
                </button>
              </div>
            );
          })}
        </section>
      ) : null}

      {suggestions.length > 0 ? (
        <section class="clean-section" aria-label="Name tracks">
          <h2>Name tracks</h2>
          <p class="quiet">{nameTracksNote(suggestions.length)}</p>
          <label class="field">
            <span>Start names with</span>
            <input
              type="text"
              maxLength={MAX_PREFIX}
              placeholder="none"
              aria-label="Project initials that start suggested names"
              value={prefix}
              onInput={(event) => setPrefix(event.currentTarget.value)}
            />
          </label>
          <p class="quiet">Project initials make tracks easy to find in the Library later.</p>
          <button type="button" class="primary" disabled={ticked.length === 0} onClick={useNames}>
            {ticked.length === suggestions.length ? 'Use these names' : `Use ${ticked.length} ${ticked.length === 1 ? 'name' : 'names'}`}
          </button>
          {suggestions.map((row) => (
            <div class="clean-row" key={row.asset.id} data-id={row.asset.id}>
              <input
                type="checkbox"
                aria-label={`Rename ${row.asset.fileName}`}
                checked={!unticked[row.asset.id]}
                onChange={(event) => setUnticked({ ...unticked, [row.asset.id]: !event.currentTarget.checked })}
              />
              <PlayButton asset={row.asset} />
              <span class="file-title">
                <span class="file-title-text" title={row.asset.fileName}>
                  {row.asset.fileName}
                </span>
              </span>
              <span aria-hidden="true">→</span>
              <input
                type="text"
                maxLength={MAX_TRACK_NAME}
                aria-label={`New name for ${row.asset.fileName}`}
                value={typed[row.asset.id] ?? row.suggested}
                onInput={(event) => setTyped({ ...typed, [row.asset.id]: event.currentTarget.value })}
              />
              <GroupChip group={row.asset.label.group} />
              <span class="quiet">{row.asset.features?.reason ?? ''}</span>
            </div>
          ))}
        </section>
      ) : named !== null && named > 0 ? (
        <p class="notice">{`Named ${named} ${named === 1 ? 'track' : 'tracks'}. You can rename any track on Arrange (press R).`}</p>
      ) : null}

      {review && review.groups.length === 0 && problems.length === 0 ? (
        <p class="empty">Every file is unique. Vorn compared their names, their bytes and the audio itself.</p>
      ) : null}
    </section>
  );
}
