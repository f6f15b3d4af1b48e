// Check a delivery against a spec you were given: the sender opens the .vornspec a client sent and checks their
// folder with it before saving a receipt; the receiver opens the receipt that came with a delivery, sees what
// changed since the sender's check and checks it again. The folder is only read.

import { useEffect } from 'preact/hooks';
import { offsetMins } from '../../bridge/api';
import { Channel, errorText } from '../../bridge/bridge';
import type { CheckEvent } from '../../records/delivery_records';
import type { OpenedReceipt } from '../../records/receipt_records';
import { DELIVERY_PICKER, RECEIPT_FOLDER_PICKER, RECEIPT_PICKER, SPEC_PICKER, pickPath } from '../../bridge/given_api';
import { useKept, useModel } from '../../common/hooks';
import { savedAsText, lastPart } from '../../common/format';
import { ProgressBar } from '../../common/run_pieces';
import { isReceiptPath, progressShare, progressText, savedNote, type GivenState } from './given';
import type { Snapshot } from '../../app/model';
import { PlainSummaryView, RecheckCard, ReportVerdict, SenderCard, SpecCard } from './given_cards';
import { MakeItPassPanel } from './make_it_pass_panel';
import { RECEIPT_TIP } from './delivery_words';

export function GivenScreen({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const bridge = model.bridge;
  // Kept in the model, so that a check left running shows its progress, its Stop and its report when the screen is
  // come back to. The handlers run across awaits; they read the state as it is now, not as it was drawn.
  const kept = model.keep.given;
  const [state, dispatch] = useKept(kept);
  const running = state.run.kind === 'running';
  const fail = (failure: unknown) => dispatch({ type: 'failed', error: errorText(failure) });

  const compare = async (receipt: OpenedReceipt, folder: string) => {
    dispatch({ type: 'comparing' });
    try {
      dispatch({ type: 'compared', comparison: await bridge.receiptCompare(receipt.path, folder) });
    } catch (failure) {
      fail(failure);
    }
  };

  const openReceipt = async (path: string) => {
    let receipt: OpenedReceipt;
    try {
      receipt = await bridge.receiptOpen(path);
    } catch (failure) {
      fail(failure);
      return;
    }
    dispatch({ type: 'receiptOpened', receipt });
    try {
      dispatch({ type: 'receiptSpec', given: await bridge.givenSpecOpen(receipt.path) });
    } catch (failure) {
      // The files can still be compared with the receipt when its spec can't be read.
      fail(failure);
    }
    await compare(receipt, receipt.folder);
  };

  const openSpec = async (path: string) => {
    if (isReceiptPath(path)) return openReceipt(path);
    try {
      dispatch({ type: 'specOpened', path, given: await bridge.givenSpecOpen(path) });
    } catch (failure) {
      fail(failure);
    }
  };

  const check = async (folder: string) => {
    const specPath = kept.state.specPath;
    if (specPath === null) return;
    dispatch({ type: 'checkStarted' });
    const onEvent = new Channel<CheckEvent>((event) => dispatch({ type: 'checkEvent', event }));
    try {
      const report = await bridge.givenSpecCheck(specPath, folder, onEvent);
      dispatch({ type: 'checked', report });
      const receipt = kept.state.receipt;
      if (receipt) dispatch({ type: 'recheckLines', lines: await bridge.receiptResultsChanged(receipt.path, report) });
      dispatch({ type: 'idle' });
    } catch (failure) {
      fail(failure);
    } finally {
      onEvent.close();
    }
  };

  const chooseFolder = async (): Promise<string | null> => {
    const folder = await pickPath(DELIVERY_PICKER);
    if (folder === null) return null;
    dispatch({ type: 'folderChosen', folder });
    const receipt = kept.state.receipt;
    if (receipt) await compare(receipt, folder);
    return folder;
  };

  // The receipt is always of the checked folder; `into` is where it goes when that isn't the delivery itself.
  const save = async (into: string | null) => {
    const report = kept.state.report;
    if (!report) return;
    try {
      const paths = await (into === null ? bridge.receiptSave(report, report.root, offsetMins()) : bridge.receiptSave(report, report.root, offsetMins(), into));
      dispatch({ type: 'saved', paths, intoDelivery: into === null });
    } catch (failure) {
      fail(failure);
    }
  };

  const exportCsv = async () => {
    const report = kept.state.report;
    if (!report) return;
    try {
      const written = await bridge.exportText(`${lastPart(report.root)} check.csv`, await bridge.deliveryReportCsv(report));
      if (written !== null) dispatch({ type: 'noted', note: savedAsText('the check', written) });
    } catch (failure) {
      fail(failure);
    }
  };

  // A .vornspec or .vorncheck the program was started with: taken once, then opened.
  const handedIn = snapshot.frame.openedFile;
  useEffect(() => {
    if (handedIn === null) return;
    const path = model.takeOpenedFile();
    if (path !== null) void openSpec(path);
  }, [handedIn]);

  const { given, receipt, report } = state;
  const pickThen = (request: typeof SPEC_PICKER, then: (path: string) => Promise<void>) => async () => {
    const path = await pickPath(request);
    if (path !== null) await then(path);
  };

  return (
    <section class="screen given" data-screen-body="given">
      <header>
        <p class="eyebrow">Check with a spec</p>
        <h1>Check a delivery against a spec you were given</h1>
        <p class="quiet">
          A library, post house or client sends a .vornspec: check your files against it before you send them, and save a receipt to go with them. Got a delivery with a receipt? Open it to
          see which files changed since the sender’s check, and re-check it yourself. The folder is only read.
        </p>
      </header>
      <div class="button-row">
        <button type="button" class="primary" disabled={running} onClick={pickThen(SPEC_PICKER, openSpec)} data-guide="given-open">
          Open a spec…
        </button>
        <button type="button" disabled={running} onClick={pickThen(DELIVERY_PICKER, openReceipt)}>
          Open a delivery with a receipt…
        </button>
        <button type="button" disabled={running} onClick={pickThen(RECEIPT_PICKER, openReceipt)}>
          Open a receipt…
        </button>
      </div>
      {receipt ? <SenderCard receipt={receipt} comparison={state.comparison} /> : null}
      {given ? (
        <SpecCard
          given={given}
          receiptOpen={receipt !== null}
          busy={running}
          onRecheck={() =>
            void pickPath(DELIVERY_PICKER).then((folder) => {
              if (folder === null) return;
              dispatch({ type: 'folderChosen', folder });
              return check(folder);
            })
          }
        />
      ) : null}
      {given || receipt ? <FolderCard state={state} onChoose={() => void chooseFolder().catch(fail)} onCheck={(folder) => void check(folder)} onStop={() => void bridge.deliveryCancel().catch(fail)} /> : null}
      {state.error ? (
        <p class="error-text" role="alert">
          {state.error}
        </p>
      ) : null}
      {report ? (
        <ReportVerdict report={report}>
          <div class="button-row">
            <button type="button" class="primary" title={RECEIPT_TIP} disabled={running} onClick={() => void save(null)}>
              Save receipt
            </button>
            <button type="button" disabled={running} onClick={() => void pickPath(RECEIPT_FOLDER_PICKER).then((folder) => (folder === null ? undefined : save(folder)))}>
              Save receipt elsewhere…
            </button>
            <button type="button" disabled={running} onClick={() => void exportCsv()}>
              Export CSV
            </button>
          </div>
          {state.saved ? (
            <p class="given-saved">
              {savedNote(state.saved.paths, state.saved.intoDelivery)}{' '}
              <button type="button" class="link" onClick={() => void bridge.reveal(report.root).catch(fail)}>
                Show
              </button>
            </p>
          ) : null}
          {state.note ? (
            <p class="note" role="status">
              {state.note}
            </p>
          ) : null}
        </ReportVerdict>
      ) : null}
      {receipt && report ? <RecheckCard lines={state.recheck} /> : null}
      {report ? (
        <MakeItPassPanel
          key={`${state.specPath}|${state.checks}`}
          keptAs={`given|${state.specPath}|${state.checks}`}
          bridge={bridge}
          report={report}
          specPath={state.specPath}
          folder={report.root}
          onShow={(path) => void bridge.reveal(path).catch(fail)}
        />
      ) : null}
      {report ? <PlainSummaryView report={report} /> : null}
    </section>
  );
}

function FolderCard({ state, onChoose, onCheck, onStop }: { state: GivenState; onChoose: () => void; onCheck: (folder: string) => void; onStop: () => void }) {
  const { run, folder } = state;
  return (
    <section class="given-card given-folder" aria-label="Delivery folder">
      <p>
        Delivery folder: <span class="path">{folder ?? 'None chosen'}</span>{' '}
        <button type="button" class="link" disabled={run.kind === 'running'} onClick={onChoose}>
          Choose…
        </button>
      </p>
      {run.kind === 'running' ? (
        <div class="given-progress">
          <p>{progressText(run)}</p>
          <ProgressBar share={progressShare(run)} label="Check progress" />
          <button type="button" onClick={onStop}>
            Stop
          </button>
        </div>
      ) : (
        <div class="button-row">
          <button type="button" class="primary" disabled={folder === null || state.specPath === null} onClick={() => folder !== null && onCheck(folder)}>
            {state.receipt ? 'Re-check it myself' : 'Check against the spec'}
          </button>
        </div>
      )}
    </section>
  );
}
