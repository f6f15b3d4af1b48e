// Clean's names for tracks whose file names say nothing: each suggestion ticked or not, typed over, and used in
// one go, with the project initials that start them.

import { useState } from 'preact/hooks';
import { readNamePrefixes, writeJson, KEYS } from '../../app/settings';
import type { StereoPair } from '../../records/types';
import {
  MAX_PREFIX,
  MAX_TRACK_NAME,
  nameTracksNote,
  namePrefixOf,
  prefixInput,
  renamedDecisions,
  studioNamePrefix,
  suggestedNames,
} from './clean';
import { folderName, trackFiles } from '../../app/derive';
import type { Snapshot } from '../../app/model';
import { useModel } from '../../common/hooks';
import { GroupChip } from '../../common/pieces';
import { PlayButton } from './clean_row_parts';

export function NameTracks({ snapshot, pairs }: { snapshot: Snapshot; pairs: readonly { pair: StereoPair; joined: boolean }[] }) {
  const model = useModel();
  const { page, frame, settings } = snapshot;
  const root = page.source?.root ?? '';
  const [prefixes, setPrefixes] = useState(() => model.readStored(readNamePrefixes));
  const prefix = namePrefixOf(root, folderName(page.source), prefixes, studioNamePrefix(settings.studio.profile));
  const mixNames: Record<string, string> = {};
  for (const [path, track] of Object.entries(frame.sessionMix?.files ?? {})) if (track.name) mixNames[path] = track.name;
  const pairNames: Record<string, string> = {};
  for (const { pair, joined } of pairs) if (joined) pairNames[pair.left] = pair.name;
  const tracks = trackFiles(page);
  const suggestions = suggestedNames(tracks, { decisions: page.decisions, mixNames, pairNames }, prefix);
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [unticked, setUnticked] = useState<Record<string, boolean>>({});
  const [named, setNamed] = useState<number | null>(null);
  const ticked = suggestions.filter((row) => !unticked[row.asset.id]);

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

  if (suggestions.length > 0) {
    return (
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
    );
  }
  return named !== null && named > 0 ? <p class="notice">{`Named ${named} ${named === 1 ? 'track' : 'tracks'}. You can rename any track on Arrange (press R).`}</p> : null;
}
