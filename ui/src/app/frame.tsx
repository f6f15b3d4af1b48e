// The frame drawn around every screen: side bar, top bar with the workflow bar, banners and status bar.

import { useCallback, useState } from 'preact/hooks';
import { isAnswered } from '../bridge/answered';
import { numberText } from '../common/format';
import { resolvedTheme, switchedTheme, systemPrefersLight } from './theme';
import { derived, folderName } from './derive';
import type { Snapshot } from './model';
import { isWorkflowScreen, type ScreenId } from './state';
import { useModel } from '../common/hooks';
import { Icon } from '../common/icons';
import { PreviewErrorBanner } from '../common/transport';

interface NavItem {
  id: ScreenId;
  name: string;
}

// A titled group of side bar items, each given as [screen, name].
function navGroup(title: string, ...items: readonly (readonly [ScreenId, string])[]) {
  return { title, items: items.map(([id, name]): NavItem => ({ id, name })) };
}

const NAV_GROUPS: readonly { title: string; items: readonly NavItem[] }[] = [
  navGroup('Make', ['cutdowns', 'Cutdowns'], ['prepare', 'Prepare a folder']),
  navGroup('Deliver and check', ['delivery', 'Delivery checks'], ['given', 'Check a spec'], ['metadata', 'Metadata']),
  navGroup('Sounds', ['samples', 'Samples'], ['library', 'Library']),
  navGroup('Tools', ['convert', 'Convert'], ['batch', 'Batch']),
];

export const SCREEN_NAMES: Record<string, string> = Object.fromEntries(
  NAV_GROUPS.flatMap((group) => group.items.map((item) => [item.id, item.name])),
);

// The side bar item a screen marks: every step of the workflow marks "Prepare a folder".
function markedItem(screen: ScreenId): ScreenId {
  return isWorkflowScreen(screen) || screen === 'stems' ? 'prepare' : screen;
}

export function SideBar({ snapshot, batchWaiting }: { snapshot: Snapshot; batchWaiting: number }) {
  const model = useModel();
  const marked = markedItem(snapshot.page.screen);
  const light = resolvedTheme(snapshot.settings.theme, systemPrefersLight()) === 'light';
  const item = (entry: NavItem, badge?: number) => (
    <li key={entry.id}>
      <button
        type="button"
        class={`nav-item${marked === entry.id ? ' current' : ''}`}
        aria-current={marked === entry.id ? 'page' : undefined}
        data-nav={entry.id}
        onClick={() => model.navigate(entry.id)}
      >
        <Icon name={entry.id} />
        <span>{entry.name}</span>
        {badge ? (
          <span class="badge" aria-label={`${numberText(badge)} waiting`}>
            {numberText(badge)}
          </span>
        ) : null}
      </button>
    </li>
  );
  return (
    <nav class="side-bar" aria-label="Main">
      <div class="product">
        <span class="product-mark">
          <Icon name="mark" />
        </span>
        <span class="product-name">Vorn Audio</span>
        {snapshot.frame.demo ? <span class="demo-tag">Demo</span> : null}
      </div>
      <ul class="nav-list">{item({ id: 'home', name: 'Home' })}</ul>
      {NAV_GROUPS.map((group) => (
        <div class="nav-group" key={group.title}>
          <h2 class="nav-title">{group.title}</h2>
          <ul class="nav-list">{group.items.map((entry) => item(entry, entry.id === 'batch' ? batchWaiting : undefined))}</ul>
        </div>
      ))}
      <div class="side-foot">
        <ul class="nav-list">{item({ id: 'settings', name: 'Settings' })}</ul>
        <button
          type="button"
          class="theme-switch"
          title={light ? 'Switch to dark' : 'Switch to light'}
          aria-label={light ? 'Switch to dark' : 'Switch to light'}
          onClick={() => model.updateSettings((settings) => ({ ...settings, theme: switchedTheme(settings.theme, systemPrefersLight()) }))}
        >
          <Icon name="theme" />
        </button>
      </div>
    </nav>
  );
}

const STEPS: readonly { screen: ScreenId; name: string }[] = [
  { screen: 'scan', name: 'Scan' },
  { screen: 'clean', name: 'Clean' },
  { screen: 'check', name: 'Check' },
  { screen: 'arrange', name: 'Arrange' },
  { screen: 'deliver', name: 'Deliver' },
];

export function WorkflowBar({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page } = snapshot;
  const reviewed = page.review !== null;
  const facts = derived(page);
  const tracks = facts.tracks > 0;
  const counts: Partial<Record<ScreenId, number>> = { clean: facts.waiting, check: facts.toCheck };
  return (
    <nav class="workflow-bar" aria-label="Workflow">
      <ol>
        {STEPS.map((step, index) => {
          const available =
            step.screen === 'scan' || ((step.screen === 'clean' || step.screen === 'check') ? reviewed : tracks);
          const current = page.screen === step.screen;
          const count = counts[step.screen] ?? 0;
          return (
            <li key={step.screen}>
              <button
                type="button"
                class={`step${current ? ' current' : ''}`}
                aria-current={current ? 'step' : undefined}
                disabled={!available}
                title={available ? undefined : 'Available once every file has been read'}
                data-step={step.screen}
                onClick={() => model.goTo(step.screen)}
              >
                <span class="step-number">{index + 1}</span>
                <span>{step.name}</span>
                {count > 0 ? (
                  <span class="badge" aria-label={`${numberText(count)} to look at`}>
                    {numberText(count)}
                  </span>
                ) : null}
              </button>
            </li>
          );
        })}
      </ol>
    </nav>
  );
}

export function TopBar({ snapshot }: { snapshot: Snapshot }) {
  const { page } = snapshot;
  if (!page.source || !isWorkflowScreen(page.screen)) return null;
  const root = page.source.root;
  const name = root.split(/[\\/]/).filter(Boolean).pop() ?? root;
  return (
    <header class="top-bar">
      <div class="top-source">
        <span class="top-folder" title={root}>
          {name}
        </span>
        {page.source.fromZip ? <span class="quiet">from {page.source.fromZip}</span> : null}
      </div>
      <WorkflowBar snapshot={snapshot} />
    </header>
  );
}

function CrashPrompt({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const [note, setNote] = useState('');
  const [always, setAlways] = useState(false);
  const crash = snapshot.frame.crash;
  if (!crash?.pending || crash.sendAutomatically) return null;
  const report = crash.pending;
  const busy = snapshot.frame.crashBusy;
  const earlier = crash.count - 1;
  return (
    <section class="banner banner-crash" aria-label="Crash report">
      <h2>{report.unexpectedExit ? 'Vorn closed unexpectedly last time' : 'Vorn ran into a problem last time'}</h2>
      <p>
        Sending a crash report helps us fix it. It says what went wrong inside Vorn, the version and your system; never
        your file names, folders or audio. Your files weren’t changed.
      </p>
      <details>
        <summary>What would be sent</summary>
        <dl>
          <dt>When</dt>
          <dd>{new Date(report.when * 1000).toLocaleString()}</dd>
          <dt>Vorn</dt>
          <dd>{report.app || 'this version'}</dd>
          <dt>What happened</dt>
          <dd>{report.message}</dd>
          {report.where ? (
            <>
              <dt>Where in Vorn</dt>
              <dd>{report.where}</dd>
            </>
          ) : null}
          {earlier > 0 ? (
            <>
              <dt>Also</dt>
              <dd>{`${numberText(earlier)} earlier ${earlier === 1 ? 'report' : 'reports'} waiting`}</dd>
            </>
          ) : null}
        </dl>
      </details>
      <label class="field">
        <span>What were you doing? (optional)</span>
        <textarea
          maxLength={400}
          placeholder="e.g. bouncing a big session for Ableton"
          value={note}
          disabled={busy}
          onInput={(event) => setNote(event.currentTarget.value)}
        />
      </label>
      <label class="check">
        <input type="checkbox" checked={always} disabled={busy} onChange={(event) => setAlways(event.currentTarget.checked)} />
        Always send crash reports without asking
      </label>
      <div class="banner-actions">
        <button type="button" class="primary" disabled={busy} onClick={() => void model.sendCrashReport(note, always)}>
          Send report
        </button>
        <button type="button" disabled={busy} onClick={() => void model.dismissCrashReport()}>
          Don’t send
        </button>
      </div>
    </section>
  );
}

export function Banners({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page, frame } = snapshot;
  const update = frame.update;
  const rememberError = useCallback((message: string) => model.rememberError(message), [model]);
  const showUpdate = update !== null && update.latest !== null && update.url !== null && !frame.updateLater;
  return (
    <div class="banners">
      {page.error !== null ? (
        <div class="banner banner-error" role="alert" data-banner="error">
          <span class="banner-text">{page.error}</span>
          {isAnswered('report_problem') ? (
            <button type="button" class="link" onClick={() => void model.reportProblem()}>
              Report this
            </button>
          ) : null}
          <button type="button" onClick={() => model.showError(null)}>
            Dismiss
          </button>
        </div>
      ) : null}
      <PreviewErrorBanner onShown={rememberError} />
      {showUpdate && update ? (
        <div class="banner banner-update" data-banner="update">
          <span class="banner-text">
            <strong>{`Vorn Audio ${update.latest ?? ''} is out.`}</strong> {update.notes || 'Fixes and improvements.'}
          </span>
          {update.canInstall && isAnswered('install_update') ? (
            <button type="button" class="primary" disabled={frame.updating} onClick={() => void model.installUpdate()}>
              {frame.updating ? 'Updating…' : 'Update now'}
            </button>
          ) : (
            <button type="button" class="primary" onClick={() => void model.openUpdatePage()}>
              Download
            </button>
          )}
          <button type="button" onClick={() => model.dismissUpdate()}>
            Later
          </button>
        </div>
      ) : null}
      <CrashPrompt snapshot={snapshot} />
      {page.notice !== null ? (
        <div class="banner banner-notice" role="status" data-banner="notice">
          <span class="banner-text">{page.notice}</span>
          <button type="button" onClick={() => model.showNotice(null)}>
            Dismiss
          </button>
        </div>
      ) : null}
    </div>
  );
}

// "Reading files · 12 of 40" while a scan reads, and so on; "Ready" when nothing runs.
export function activityText(snapshot: Snapshot): string {
  const { page } = snapshot;
  if (page.scanning && page.stage === 'reading') return `Reading files · ${numberText(page.done)} of ${numberText(page.total)}`;
  if (page.scanning) return `Finding files · ${numberText(page.found)} found`;
  if (snapshot.frame.bouncing) return 'Bouncing…';
  return 'Ready';
}

export function statusLeftText(snapshot: Snapshot): string {
  const { page } = snapshot;
  if (!page.source) return 'Ready · drop a folder anywhere';
  const n = page.arrival.length;
  return `${folderName(page.source)} · ${numberText(n)} ${n === 1 ? 'file' : 'files'} · ${activityText(snapshot)}`;
}

export function StatusBar({ snapshot }: { snapshot: Snapshot }) {
  return (
    <footer class="status-bar">
      <span class="status-left" data-status="left">
        {statusLeftText(snapshot)}
      </span>
      <span class="status-right">Offline analysis · nothing uploaded</span>
    </footer>
  );
}
