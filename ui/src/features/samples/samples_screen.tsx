// The Samples screen: a sample library chosen and scanned (results appear as they are read, and the scan can be
// stopped), every sound listed with its type to check and correct, the selected one with its matches and its
// complementary sounds, the saved collections, and organising the library with its preview and undo.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { askPaths, type Bridge } from '../../bridge/api';
import { DEMO_LIBRARY } from '../../bridge/demo_samples';
import { ResultHeading } from '../../common/announce';
import { useModel } from '../../common/hooks';
import { SkippedList } from '../../common/pieces';
import { ProgressBar } from '../../common/run_pieces';
import { useStore } from '../../common/store';
import type { Snapshot } from '../../app/model';
import { CollectionsView } from './collections_view';
import { ComplementsPanel } from './complements_panel';
import { openPanel, type PanelState } from './panel_state';
import { OrganisePanel } from './organise_panel';
import { SampleDetail, type MatchList } from './sample_detail';
import { SampleList } from './sample_list';
import { copyIds, filterSamples } from './sample_words';
import { SamplesController, type SamplesView } from './samples_controller';
import { useSamplePlayer } from './samples_play';
import { EMPTY_INTRO, scanLine, scanShare, skippedText, spareBytes, summaryText } from './samples_text';
import './samples.css';

let shared: SamplesController | null = null;

// The page's one samples controller, so that a scan goes on while other screens are shown.
export function samplesController(bridge: () => Bridge): SamplesController {
  shared ??= new SamplesController(bridge);
  return shared;
}

function headText(view: SamplesView, copies: ReadonlySet<string>): string {
  if (view.scan.state !== 'done') return EMPTY_INTRO;
  const copyBytes = view.items.filter((item) => copies.has(item.id)).reduce((sum, item) => sum + item.sizeBytes, 0);
  const unsure = view.items.filter((item) => view.corrections[item.id] === undefined && item.confidence === 'low').length;
  return summaryText(view.items, copies.size, copyBytes || spareBytes(view.duplicates), unsure);
}

// A scan's result is whole once the copies among its sounds are known; a stopped scan doesn't look for them.
function scanTold(view: SamplesView): boolean {
  return view.scan.state === 'done' && (view.scan.summary.cancelled || view.duplicatesRead);
}

function SourceLine({ view, controller, onChoose }: { view: SamplesView; controller: SamplesController; onChoose: () => void }) {
  const scan = view.scan;
  return (
    <div class="sample-source">
      <span class="sample-root">{view.root}</span>
      {scan.state === 'scanning' ? (
        <>
          <span role="status">{scanLine(scan)}</span>
          <ProgressBar share={scanShare(scan)} label="Reading the library" />
          <button type="button" onClick={() => controller.stopScan()}>
            Stop
          </button>
        </>
      ) : (
        <button type="button" disabled={view.organise.state === 'running'} onClick={onChoose}>
          Choose another folder
        </button>
      )}
    </div>
  );
}

export function SamplesScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const controller = useMemo(() => samplesController(() => model.bridge), [model]);
  const view = useStore(controller.store, (v) => v);
  const player = useSamplePlayer();
  const [playAsChosen, setPlayAsChosen] = useState(true);
  const [list, setList] = useState<MatchList>(null);
  const [panel, setPanel] = useState<PanelState | null>(null);
  const demo = model.bridge.isDemo;

  useEffect(() => {
    if (view.root !== null && view.demo !== demo) controller.clear();
    void controller.loadCollections();
  }, [controller, demo]);
  // A folder dropped on the window while this screen shows is scanned.
  const dropped = snapshot.frame.samplesDrop;
  useEffect(() => {
    const root = dropped !== null ? model.takeSamplesDrop() : null;
    if (root === null) return;
    setList(null);
    setPanel(null);
    void controller.start(root);
  }, [dropped, model, controller]);

  const choose = async () => {
    const root = demo ? DEMO_LIBRARY : (await askPaths({ title: 'Choose a folder or drive', choose: 'folder' }))?.[0];
    if (!root) return;
    setList(null);
    setPanel(null);
    await controller.start(root);
  };
  const copies = useMemo(() => copyIds(view.duplicates, view.keep), [view.duplicates, view.keep]);
  const shown = useMemo(() => filterSamples(view.items, view.filter, view.corrections, copies), [view.items, view.filter, view.corrections, copies]);
  const selected = view.items.find((item) => item.id === view.selected) ?? null;
  const recovered = view.scan.state === 'done' ? (view.scan.summary.recovered ?? []) : [];
  const summary = headText(view, copies);
  const stopped = view.scan.state === 'done' && view.scan.summary.cancelled;
  const chooseText = demo ? 'Open the demo library' : 'Choose a folder or drive';

  const showList = (which: MatchList) => {
    setList(which);
    if (which === 'complements' && selected) setPanel(openPanel([selected.id]));
    else setPanel(null);
  };

  return (
    <section class="screen samples" data-screen-body="samples">
      <header class="screen-head">
        <div>
          <p class="eyebrow">Samples</p>
          <h1>Sort a sample library</h1>
          {scanTold(view) ? <ResultHeading class="samples-summary" text={summary} said={stopped ? `Scan stopped. ${summary}` : summary} /> : <p class="samples-summary">{summary}</p>}
        </div>
      </header>
      {view.root === null ? (
        <div class="samples-empty" data-guide="samples-empty">
          <p>Choose a folder or drive of samples. Large libraries are fine: results appear as they’re read.</p>
          <div class="button-row">
            <button type="button" class="primary" onClick={() => void choose()}>
              {chooseText}
            </button>
          </div>
        </div>
      ) : (
        <SourceLine view={view} controller={controller} onChoose={() => void choose()} />
      )}
      {view.error ? (
        <div class="banner banner-error" role="alert">
          <span class="banner-text">{view.error}</span>
          <button type="button" class="link" onClick={() => controller.dismissError()}>
            Dismiss
          </button>
        </div>
      ) : null}
      {recovered.map((line) => (
        <div key={line} class="banner banner-notice" role="alert">
          <span class="banner-text">{line}</span>
        </div>
      ))}
      {view.skipped.length > 0 ? (
        <details class="banner banner-notice samples-skipped">
          <summary>{skippedText(view.skipped.length)}</summary>
          <SkippedList items={view.skipped} />
        </details>
      ) : null}
      {view.said ? (
        <p class="samples-said" role="status">
          {view.said}
        </p>
      ) : null}
      {view.root !== null ? <SampleList view={view} controller={controller} shown={shown} copies={copies} player={player} playAsChosen={playAsChosen} setPlayAsChosen={setPlayAsChosen} /> : null}
      {selected ? <SampleDetail item={selected} view={view} controller={controller} player={player} list={list} onList={showList} /> : null}
      {panel && list === 'complements' ? (
        <ComplementsPanel
          view={view}
          controller={controller}
          state={panel}
          setState={setPanel}
          player={player}
          onClose={() => {
            setPanel(null);
            setList(null);
          }}
        />
      ) : null}
      <CollectionsView
        view={view}
        controller={controller}
        onOpen={(opened) => {
          setList('complements');
          controller.select(opened.references[0] ?? null);
          setPanel(openPanel(opened.references, opened.stack, opened.off, opened.name, opened.id, opened.missing));
        }}
      />
      <OrganisePanel view={view} controller={controller} />
    </section>
  );
}
