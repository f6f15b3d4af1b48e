// The frame around every screen, the page's timers and the window-wide keys.

import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { isAnswered } from '../bridge/answered';
import { errorText, inWindow } from '../bridge/bridge';
import { ArrangeScreen } from '../features/session/arrange_screen';
import { SessionBatchScreen } from '../features/tools/session_batch_screen';
import { CheckScreen } from '../features/session/check_screen';
import { CleanScreen } from '../features/session/clean_screen';
import { ConvertScreen } from '../features/tools/convert_screen';
import { CutdownsScreen } from '../features/cutdowns/cutdowns_screen';
import { DeliverScreen } from '../features/session/deliver_screen';
import { DeliveryScreen } from '../features/delivery/delivery_screen';
import { GivenScreen } from '../features/delivery/given_screen';
import { HomeScreen } from '../features/session/home';
import { MakeItPassPanel } from '../features/delivery/make_it_pass_panel';
import { MetadataScreen } from '../features/metadata/metadata_screen';
import { PrepareScreen } from '../features/session/prepare';
import { ScanScreen } from '../features/session/scan';
import { LibraryScreen } from '../features/library/library_screen';
import { SamplesScreen } from '../features/samples/samples_screen';
import { SettingsScreen } from '../features/settings/settings_screen';
import { KEYS, writeFlag, type KeyValueStore } from './settings';
import { applyTheme } from './theme';
import { watchFileDrops } from './drop';
import { DetailsPanel } from '../common/details';
import { Banners } from './banners';
import { SCREEN_NAMES, SideBar } from './side_bar';
import { StatusBar } from './status_bar';
import { TopBar } from './top_bar';
import { Guides } from './guides';
import { ModelContext, useSnapshot } from '../common/hooks';
import { PathDialogHost } from '../common/path_dialog';
import { Players, PlayersContext, usePlayers } from '../common/players';
import { ShortcutsDialog, handleWindowKey } from './shortcuts';
import { Tour, Welcome } from './tour';
import { folderName } from './derive';
import { waitingCount } from '../features/tools/session_batch';
import { useStore } from '../common/store';
import { TransportBar } from '../common/transport';
import type { DeliveryReport } from '../records/delivery_records';
import type { PageModel, Snapshot } from './model';
import { unsavedWork } from './screen_keep';
import type { ScreenId } from './state';
import { Announcer, keepDroppedFocus, titleTakesLostFocus } from '../common/announce';
import { pressOncePerHold } from '../common/key_repeat';

// When `opened_file` is asked after start, besides each time the window gains focus.
const OPENED_FILE_ASKS_MS = [0, 800, 2500];
const UPDATE_CHECK_MS = 4000;
const DETAILS_BESIDE: readonly ScreenId[] = ['scan', 'clean', 'check', 'arrange'];

const WORKFLOW_TITLES: Partial<Record<ScreenId, string>> = {
  clean: 'Clean',
  check: 'Check',
  arrange: 'Arrange',
  deliver: 'Deliver',
  settings: 'Settings',
};

// Which screen is drawn for the state's screen id.
export function drawnScreen(screen: ScreenId, sourceOpen: boolean): ScreenId {
  switch (screen) {
    case 'settings':
    case 'batch':
    case 'convert':
    case 'given':
    case 'delivery':
    case 'metadata':
    case 'samples':
    case 'library':
    case 'cutdowns':
      return screen;
    case 'prepare':
      return sourceOpen ? 'home' : 'prepare';
    case 'scan':
    case 'clean':
    case 'check':
    case 'arrange':
    case 'deliver':
      return sourceOpen ? screen : 'home';
    default:
      return 'home';
  }
}

// What each screen whose own work comes later will do, said plainly on its page until it lands.
const LATER_TEXTS: Partial<Record<ScreenId, string>> = {};

// A screen whose own work comes later: its title, what is coming, and the way back to work that is there.
function LaterScreen({ id, model, snapshot }: { id: ScreenId; model: PageModel; snapshot: Snapshot }) {
  const source = snapshot.page.source;
  const coming = LATER_TEXTS[id];
  return (
    <section class="screen later" data-screen-body={id}>
      <h1>{WORKFLOW_TITLES[id] ?? SCREEN_NAMES[id] ?? id}</h1>
      {coming ? <p data-later="text">{coming}</p> : null}
      {id === 'settings' ? (
        <div class="button-row">
          <button type="button" class="primary" onClick={() => model.leaveSettings()}>
            Done
          </button>
        </div>
      ) : (
        <div class="button-row">
          {source ? (
            <button type="button" class="primary" onClick={() => model.navigate('prepare')}>
              {`Back to ${folderName(source)}`}
            </button>
          ) : null}
          <button type="button" class={source ? '' : 'primary'} onClick={() => model.goTo('home')}>
            Back to Home
          </button>
        </div>
      )}
    </section>
  );
}

function Screen({ snapshot, model, onTour }: { snapshot: Snapshot; model: PageModel; onTour: () => void }) {
  const drawn = drawnScreen(snapshot.page.screen, snapshot.page.source !== null);
  if (drawn === 'settings') return <SettingsScreen snapshot={snapshot} onTour={onTour} />;
  if (drawn === 'home') return <HomeScreen snapshot={snapshot} />;
  if (drawn === 'prepare') return <PrepareScreen snapshot={snapshot} />;
  if (drawn === 'scan') return <ScanScreen snapshot={snapshot} />;
  if (drawn === 'clean') return <CleanScreen snapshot={snapshot} />;
  if (drawn === 'check') return <CheckScreen snapshot={snapshot} />;
  if (drawn === 'arrange') return <ArrangeScreen snapshot={snapshot} />;
  if (drawn === 'deliver') return <DeliverScreen snapshot={snapshot} />;
  if (drawn === 'delivery') {
    // A failing check offers Make it pass on the spec the check was made against, which travels in its report.
    const fixPanel = (report: DeliveryReport) => (
      <MakeItPassPanel
        bridge={model.bridge}
        report={report}
        specPath={null}
        folder={report.root}
        keptAs={`delivery|${report.root}`}
        onShow={(path) => void model.bridge.reveal(path).catch((failure: unknown) => model.showError(errorText(failure)))}
      />
    );
    return <DeliveryScreen snapshot={snapshot} renderFixPanel={fixPanel} />;
  }
  if (drawn === 'metadata') return <MetadataScreen snapshot={snapshot} />;
  if (drawn === 'batch') return <SessionBatchScreen snapshot={snapshot} />;
  if (drawn === 'given') return <GivenScreen snapshot={snapshot} />;
  if (drawn === 'cutdowns') return <CutdownsScreen snapshot={snapshot} />;
  if (drawn === 'samples') return <SamplesScreen snapshot={snapshot} />;
  if (drawn === 'library') return <LibraryScreen snapshot={snapshot} />;
  if (drawn === 'convert') return <ConvertScreen snapshot={snapshot} preset={snapshot.frame.convertPreset} />;
  return <LaterScreen id={drawn} model={model} snapshot={snapshot} />;
}

function Frame({ model, store }: { model: PageModel; store: KeyValueStore }) {
  const snapshot = useSnapshot();
  // The frame shows only how many batch jobs wait, so a job's progress doesn't draw the frame again.
  const batchWaiting = useStore(model.batch.store, (view) => waitingCount(view.jobs));
  const [shortcuts, setShortcuts] = useState(false);
  const [welcome, setWelcome] = useState(() => !model.tourSeen());
  const [tourStep, setTourStep] = useState<number | null>(null);
  const inTour = tourStep !== null;
  const players = usePlayers();

  useEffect(() => applyTheme(snapshot.settings.theme), [snapshot.settings.theme]);
  useEffect(() => keepDroppedFocus(document.body), []);
  useEffect(() => pressOncePerHold(document), []);

  // A screen change drops the focus when the button that asked for it goes with the old screen: the new screen's
  // title then takes it, so the keyboard goes on from the top of that screen rather than from the page's start.
  const drawnId = drawnScreen(snapshot.page.screen, snapshot.page.source !== null);
  useEffect(() => {
    const frame = window.requestAnimationFrame(titleTakesLostFocus);
    return () => window.cancelAnimationFrame(frame);
  }, [drawnId]);

  useEffect(() => {
    const timers = OPENED_FILE_ASKS_MS.map((ms) => setTimeout(() => void model.askOpenedFile(), ms));
    if (isAnswered('check_for_update')) timers.push(setTimeout(() => void model.checkForUpdate(), UPDATE_CHECK_MS));
    if (isAnswered('crash_status')) void model.askCrashStatus();
    void model.loadFavourites();
    const onFocus = () => void model.askOpenedFile();
    const onStored = (event: StorageEvent) => {
      if (event.key === KEYS.settings) model.settingsSavedElsewhere();
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('storage', onStored);
    return () => {
      timers.forEach(clearTimeout);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('storage', onStored);
    };
  }, [model]);

  const toggleShortcuts = useCallback(() => setShortcuts((open) => !open), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => handleWindowKey(event, { model, players, inTour, toggleShortcuts });
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [model, players, inTour, toggleShortcuts]);

  // Files dragged over the window: the look changes everywhere; a drop opens in the desktop window only.
  useEffect(() => watchFileDrops(window, model, inWindow()), [model]);

  const startTour = () => {
    writeFlag(store, KEYS.tourSeen, true);
    setWelcome(false);
    model.reset();
    model.setDemo(true);
    setTourStep(0);
  };
  const endTour = useCallback(() => {
    writeFlag(store, KEYS.tourSeen, true);
    setTourStep(null);
    model.setDemo(false);
    model.reset();
  }, [model, store]);

  // The details panel sits beside the workflow screens, Deliver excepted.
  const withDetails = DETAILS_BESIDE.includes(drawnScreen(snapshot.page.screen, snapshot.page.source !== null));

  return (
    <div class={`frame${snapshot.frame.dragOver ? ' dragging' : ''}`} data-screen={snapshot.page.screen}>
      <SideBar snapshot={snapshot} batchWaiting={batchWaiting} />
      <div class="frame-main">
        <TopBar snapshot={snapshot} />
        <Banners snapshot={snapshot} />
        <main class={`frame-screen${withDetails ? ' with-details' : ''}`} id="screen">
          <Screen snapshot={snapshot} model={model} onTour={startTour} />
          {withDetails ? <DetailsPanel snapshot={snapshot} /> : null}
        </main>
        <TransportBar snapshot={snapshot} />
        <StatusBar snapshot={snapshot} />
      </div>
      <PathDialogHost />
      <Announcer />
      {shortcuts ? <ShortcutsDialog onClose={() => setShortcuts(false)} /> : null}
      {welcome ? (
        <Welcome
          onTake={startTour}
          onSkip={() => {
            writeFlag(store, KEYS.tourSeen, true);
            setWelcome(false);
          }}
        />
      ) : null}
      {tourStep !== null ? <Tour snapshot={snapshot} step={tourStep} onStep={setTourStep} onEnd={endTour} /> : null}
      <Guides store={store} blocked={welcome || inTour || snapshot.frame.demo || shortcuts} />
    </div>
  );
}

export function App({ model, store, players }: { model: PageModel; store: KeyValueStore; players?: Players }) {
  const playing = useMemo(() => players ?? new Players(() => model.bridge, store), [players, model, store]);
  useEffect(() => {
    const stop = () => playing.stopAll();
    window.addEventListener('pagehide', stop);
    return () => window.removeEventListener('pagehide', stop);
  }, [playing]);
  // Work not yet saved (tag edits, an edited spec) asks before the page or the window goes.
  useEffect(() => {
    const ask = (event: BeforeUnloadEvent) => {
      if (unsavedWork(model.keep).length === 0) return;
      event.preventDefault();
      // Older engines ask only when the event carries some text; none of them shows it.
      event.returnValue = unsavedWork(model.keep).join(', ');
    };
    window.addEventListener('beforeunload', ask);
    return () => window.removeEventListener('beforeunload', ask);
  }, [model]);
  return (
    <ModelContext.Provider value={model}>
      <PlayersContext.Provider value={playing}>
        <Frame model={model} store={store} />
      </PlayersContext.Provider>
    </ModelContext.Provider>
  );
}
