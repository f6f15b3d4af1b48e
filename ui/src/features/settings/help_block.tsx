// The Help block of Settings: the tour, a problem report, updates, the guides, crash-report consent and the
// keyboard shortcuts.

import { useState } from 'preact/hooks';
import { KEYS, pageStore, readFlag, writeFlag, writeJson } from '../../app/settings';
import { GUIDES, seenGuides } from '../../app/guides';
import { ShortcutsTable } from '../../app/shortcuts';
import { useModel } from '../../common/hooks';
import type { Snapshot } from '../../app/model';
import { ProgressBar } from '../../common/run_pieces';
import type { UpdateProgress } from '../../records/types';
import { crashRemovedSaid, downloadText } from './help_words';
import { Block, SaidLine, saidError, saidOk, type Said } from './settings_parts';

function UpdateLine({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { update, updating } = snapshot.frame;
  const [checking, setChecking] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [said, setSaid] = useState<Said | null>(null);
  const newer = update !== null && update.latest !== null && update.url !== null ? update : null;
  const check = async () => {
    setChecking(true);
    setSaid(null);
    const failed = await model.checkForUpdate(true);
    setChecking(false);
    setSaid(failed === null ? saidOk('Checked.') : saidError(failed));
  };
  const install = () => {
    setProgress(null);
    setSaid(null);
    void model.installUpdate(setProgress);
  };
  const share = progress && progress.total > 0 ? Math.min(100, (progress.done / progress.total) * 100) : 2;
  return (
    <div class="settings-update" data-setting="update">
      {newer ? (
        <>
          <p>{`Vorn Audio ${newer.latest ?? ''} is out.`}</p>
          {newer.notes ? <p class="settings-text settings-notes">{newer.notes}</p> : null}
          {updating ? (
            <div class="settings-download">
              <p role="status">{downloadText(progress)}</p>
              <ProgressBar share={share} label="Downloading the update" />
              <button type="button" onClick={() => model.stopUpdate()}>
                Stop
              </button>
            </div>
          ) : newer.canInstall ? (
            <button type="button" class="primary" onClick={install}>
              {`Update to ${newer.latest ?? ''}`}
            </button>
          ) : (
            <button type="button" class="primary" onClick={() => void model.openUpdatePage()}>
              {`Get Vorn Audio ${newer.latest ?? ''}`}
            </button>
          )}
        </>
      ) : (
        <button type="button" disabled={checking} onClick={() => void check()}>
          {checking ? 'Checking…' : 'Check for updates'}
        </button>
      )}
      <SaidLine said={said} name="update" />
    </div>
  );
}

function GuidesPart() {
  const store = pageStore();
  const [on, setOn] = useState(() => !readFlag(store, KEYS.guidesOff));
  const [said, setSaid] = useState<Said | null>(null);
  const turnOn = () => {
    writeFlag(store, KEYS.guidesOff, false);
    setOn(true);
  };
  return (
    <div class="settings-guides">
      <label class="check">
        <input
          type="checkbox"
          checked={on}
          onChange={(event) => {
            const next = event.currentTarget.checked;
            writeFlag(store, KEYS.guidesOff, !next);
            setOn(next);
            setSaid(saidOk(next ? 'Guides are on.' : 'Guides are off.'));
          }}
        />
        Show a short guide the first time each screen opens
      </label>
      <p class="quiet">Two to four steps pointing at what’s new. Skip one any time, or press Esc.</p>
      <div class="button-row">
        <button
          type="button"
          onClick={() => {
            writeJson(store, KEYS.guidesSeen, []);
            turnOn();
            setSaid(saidOk('Every guide shows again the next time its screen opens.'));
          }}
        >
          Show the guides again
        </button>
      </div>
      <details>
        <summary>Or show one again</summary>
        <div class="settings-row settings-chips">
          {GUIDES.map((guide) => (
            <button
              key={guide.id}
              type="button"
              class="chip"
              onClick={() => {
                writeJson(
                  store,
                  KEYS.guidesSeen,
                  seenGuides(store).filter((id) => id !== guide.id),
                );
                turnOn();
                setSaid(saidOk(`The guide for ${guide.name} shows the next time it opens.`));
              }}
            >
              {guide.name}
            </button>
          ))}
        </div>
      </details>
      <SaidLine said={said} name="guides" />
    </div>
  );
}

function CrashPart({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const crash = snapshot.frame.crash;
  const [said, setSaid] = useState<Said | null>(null);
  // The choice being saved shows at once; the program's word decides what stays.
  const [saving, setSaving] = useState<boolean | null>(null);
  const waiting = crash?.count ?? 0;
  return (
    <div class="settings-crash">
      <label class="check">
        <input
          type="checkbox"
          data-setting="crash-consent"
          checked={saving ?? crash?.sendAutomatically ?? false}
          disabled={crash === null || saving !== null}
          onChange={async (event) => {
            const send = event.currentTarget.checked;
            setSaving(send);
            const kept = await model.setCrashAutoSend(send);
            setSaving(null);
            setSaid(kept ? saidOk(send ? 'Saved: crash reports are sent automatically.' : 'Saved: Vorn asks before sending a crash report.') : null);
          }}
        />
        Send crash reports automatically
      </label>
      <p class="quiet">
        Off unless you turn it on: otherwise Vorn asks each time. A report says what went wrong inside Vorn, its version and your system; never file names,
        folders or audio.
      </p>
      {waiting > 0 ? (
        <div class="settings-row" data-setting="crash-waiting">
          <span>{waiting === 1 ? '1 crash report is waiting.' : `${waiting} crash reports are waiting.`}</span>
          <button
            type="button"
            disabled={snapshot.frame.crashBusy}
            onClick={() => {
              setSaid(null);
              void model.sendCrashReport('', false);
            }}
          >
            Send now
          </button>
          <button
            type="button"
            disabled={snapshot.frame.crashBusy}
            onClick={() => {
              void model.dismissCrashReport().then((left) => setSaid(crashRemovedSaid(left)));
            }}
          >
            Remove
          </button>
        </div>
      ) : null}
      <SaidLine said={said} name="crash" />
    </div>
  );
}

export function HelpBlock({ snapshot, onTour }: { snapshot: Snapshot; onTour: () => void }) {
  const model = useModel();
  const [said, setSaid] = useState<Said | null>(null);
  const report = async () => {
    setSaid(null);
    if (await model.reportProblem()) setSaid(saidOk('Your mail app has the report: add what happened, then send it.'));
  };
  return (
    <Block id="help" title="Help">
      <div class="button-row">
        <button type="button" onClick={onTour}>
          Take the tour again
        </button>
        <button type="button" onClick={() => void report()}>
          Report a problem
        </button>
      </div>
      <SaidLine said={said} name="report" />
      <p class="quiet">
        Opens an email to support with Vorn’s version, your computer and any recent errors, so we can help quickly. Nothing else is sent; add a screenshot if
        it helps.
      </p>
      <UpdateLine snapshot={snapshot} />
      <GuidesPart />
      <CrashPart snapshot={snapshot} />
      <details class="settings-shortcuts">
        <summary>Keyboard shortcuts</summary>
        <ShortcutsTable />
      </details>
    </Block>
  );
}
