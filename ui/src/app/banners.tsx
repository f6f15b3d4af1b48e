// The banners over every screen: the error, the preview player's error, a new version, a crash report and a notice.

import { useCallback } from 'preact/hooks';
import { isAnswered } from '../bridge/answered';
import type { Snapshot } from './model';
import { useModel } from '../common/hooks';
import { PreviewErrorBanner } from '../common/transport';
import { CrashPrompt } from './crash_prompt';
import { StopRunningJob } from '../common/run_pieces';
import { busyFamily } from '../common/busy';
import { errorText } from '../bridge/bridge';

// Once the scan the program was busy with has been told to stop, the folder can be opened again.
export const OTHER_SCAN_STOPPED = 'The scan that was running is stopping. Open the folder again to scan it.';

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
          <StopRunningJob
            bridge={model.bridge}
            message={busyFamily(page.error) === 'scan' ? page.error : null}
            onStopped={() => {
              model.showError(null);
              model.showNotice(OTHER_SCAN_STOPPED);
            }}
            onError={(failure) => model.showError(errorText(failure))}
          />
          {isAnswered('report_problem') && model.canReportShownError() ? (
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
          {frame.updating ? (
            <button type="button" onClick={() => model.stopUpdate()}>
              Stop
            </button>
          ) : (
            <button type="button" onClick={() => model.dismissUpdate()}>
              Later
            </button>
          )}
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
