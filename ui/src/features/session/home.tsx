// Home: the jobs, the ways to open a source and the folders opened lately.

import { useEffect, useState } from 'preact/hooks';
import { errorText, inWindow } from '../../bridge/bridge';
import { numberText, openedText, lastPart } from '../../common/format';
import type { RecentRow } from '../../records/types';
import { derived } from '../../app/derive';
import { dropInvitation } from '../../app/drop';
import type { Snapshot } from '../../app/model';
import { useModel } from '../../common/hooks';
import { OpenLinks } from './open_links';
import './session.css';

const SKETCH: readonly { label: string; segments: readonly (readonly [number, boolean, string?])[] }[] = [
  {
    label: 'sections',
    segments: [
      [8, false, 'Intro'],
      [16, false, 'Verse'],
      [8, true, 'Hook'],
      [16, false, 'Verse'],
      [8, true, 'Hook'],
      [8, false, 'Ending'],
    ],
  },
  { label: '60 s', segments: [[8, true], [16, false], [8, true], [16, true], [8, false], [8, true]] },
  { label: '30 s', segments: [[8, false], [16, false], [8, false], [16, false], [8, true], [8, true]] },
  { label: '15 s', segments: [[8, false], [16, false], [8, false], [16, false], [4, false], [4, true], [8, true]] },
];

function CutdownSketch() {
  return (
    <figure class="cutdown-sketch" aria-label="A song's sections, with the bars a 60, 30 and 15 second cutdown keep">
      {SKETCH.map((row) => (
        <div class="sketch-row" key={row.label}>
          <span class="sketch-label">{row.label === 'sections' ? '' : row.label}</span>
          <div class="sketch-bars">
            {row.segments.map(([bars, marked, name], index) => (
              <span
                key={index}
                class={`sketch-segment ${row.label === 'sections' ? (marked ? 'hook' : 'section') : marked ? 'kept' : 'cut'}`}
                style={{ flexGrow: bars }}
              >
                {name ?? ''}
              </span>
            ))}
          </div>
        </div>
      ))}
    </figure>
  );
}

// The folder the Cutdowns panel offers to open again: the open one when it isn't an archive, else the newest
// Recent folder that still exists.
export function againFolder(snapshot: Snapshot, recent: readonly RecentRow[] | null): { root: string; name: string; open: boolean } | null {
  const source = snapshot.page.source;
  if (source && source.fromZip === null) return { root: source.root, name: lastPart(source.root), open: true };
  const row = recent?.find((entry) => entry.exists);
  return row ? { root: row.root, name: row.name, open: false } : null;
}

export function HomeScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame } = snapshot;
  const [recent, setRecent] = useState<RecentRow[] | null>(null);
  const busy = frame.preparing || page.scanning;
  const demo = frame.demo;

  const refresh = () =>
    model.bridge.listProjects().then(
      (rows) => setRecent(Array.isArray(rows) ? rows : []),
      () => setRecent(null),
    );
  useEffect(() => {
    void refresh();
  }, [frame.demo]);

  const openFolder = () => void model.pickAndOpen(() => model.bridge.pickFolder());
  const again = againFolder(snapshot, recent);
  const openRoot = page.source?.root;
  const rows = (recent ?? []).filter((row) => row.root !== openRoot);
  const now = Date.now() / 1000;

  return (
    <section class="screen home" data-screen-body="home">
      <div class="home-top">
        <button
          type="button"
          class="search-button"
          onClick={() => {
            model.goTo('library');
            setTimeout(() => document.querySelector<HTMLElement>('[data-library-search]')?.focus(), 80);
          }}
        >
          Search every project and sample
        </button>
        <button type="button" class="primary" disabled={busy} onClick={openFolder} data-action="open-folder">
          Open folder
        </button>
      </div>
      <h1>What are you working on?</h1>
      <p class={`lead${frame.dragOver ? ' drag-over' : ''}`}>
        {dropInvitation(
          { idle: 'Drop a folder anywhere in this window, or pick a job.', over: 'Drop it anywhere in the window.', served: 'Open a folder, or pick a job.' },
          frame.dragOver,
          inWindow(),
        )}
      </p>
      {demo ? <p class="demo-note">You’re viewing Vorn in a browser with demo data. The desktop app reads your real files.</p> : null}

      <section class="panel cutdowns-panel" aria-labelledby="cutdowns-title">
        <div class="panel-text">
          <h2 class="eyebrow">Cutdowns</h2>
          <h3 id="cutdowns-title">Make 60, 30 and 15 second cutdowns</h3>
          <p>
            From a track's stems. Every edit lands on the bar, keeps the hook whole and finishes on a real ending, in Full,
            Instrumental and Underscore.
          </p>
          <div class="button-row">
            <button
              type="button"
              class="primary"
              disabled={busy}
              onClick={() => {
                model.goTo('cutdowns');
                void model.pickAndOpen(() => model.bridge.pickFolder(), { stay: true });
              }}
            >
              Choose stems
            </button>
            {!demo ? (
              <button
                type="button"
                disabled={busy}
                onClick={() => {
                  model.goTo('cutdowns');
                  void model.pickAndOpen(() => model.bridge.pickAudioFiles("Choose the track's stems (select several)"), { stay: true });
                }}
              >
                Choose audio files
              </button>
            ) : null}
            {again ? (
              <button
                type="button"
                disabled={busy && !again.open}
                onClick={() => {
                  model.goTo('cutdowns');
                  if (!again.open) void model.openSource(again.root, { stay: true });
                }}
              >
                {`Open ${again.name} again`}
              </button>
            ) : null}
          </div>
        </div>
        <CutdownSketch />
      </section>

      <div class="job-tiles">
        <button type="button" class="job-tile" disabled={busy} onClick={openFolder} data-tour="build-session">
          <strong>Build a DAW session</strong>
          <span>Every stem named by its sound, cleaned, coloured and ordered, for Ableton, Logic, Pro Tools and more.</span>
        </button>
        <button type="button" class="job-tile" onClick={() => model.goTo('delivery')}>
          <strong>Check a delivery</strong>
          <span>Check a package against the brief, fix what fails in a copy with Make it pass, and send it with a receipt.</span>
        </button>
        <button type="button" class="job-tile" onClick={() => model.goTo('samples')}>
          <strong>Sort a sample library</strong>
          <span>One-shots typed by ear, loop tempo and key, duplicates found, and Sounds like this.</span>
        </button>
      </div>

      <div class="small-actions">
        {page.source ? (
          <button type="button" class="link" onClick={() => model.goTo(derived(page).tracks > 0 ? 'arrange' : 'scan')}>
            {`Back to ${lastPart(page.source.fromZip ?? page.source.root)}`}
          </button>
        ) : null}
        <OpenLinks busy={busy} demo={demo} />
        <span class="quiet">Everything stays on this computer. Vorn never changes your original files.</span>
      </div>

      {rows.length > 0 ? (
        <section class="recent" aria-labelledby="recent-title">
          <h2 id="recent-title">Recent</h2>
          <table class="recent-table">
            <thead>
              <tr>
                <th scope="col">Folder</th>
                <th scope="col">Files</th>
                <th scope="col">Opened</th>
                <th scope="col">
                  <span class="visually-hidden">Remove</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.root} data-root={row.root}>
                  <td>
                    <button
                      type="button"
                      class="recent-folder"
                      disabled={!row.exists || busy}
                      title={row.exists ? row.root : "This folder can't be found. It may have been moved or its drive unplugged."}
                      onClick={() => void model.openSource(row.root)}
                    >
                      <span class="recent-name">{row.name}</span>
                      {!row.exists ? <span class="recent-missing">Folder not found</span> : null}
                      <span class="recent-path">{row.root}</span>
                    </button>
                  </td>
                  <td class="number">{!row.exists || row.files === null ? '–' : numberText(row.files)}</td>
                  <td>{openedText(row.lastOpened, now)}</td>
                  <td>
                    <button
                      type="button"
                      class="icon-button"
                      aria-label={`Remove ${row.name} from recent folders`}
                      title="Remove from this list (the folder isn't touched)"
                      onClick={async () => {
                        try {
                          await model.bridge.forgetProject(row.root);
                        } catch (error) {
                          model.showError(errorText(error));
                        }
                        await refresh();
                      }}
                    >
                      ×
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ) : null}
    </section>
  );
}
