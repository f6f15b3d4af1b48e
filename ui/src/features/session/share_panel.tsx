// Sending a bounced session to someone: one .zip beside the folder, then mailed, copied, dragged or shown.

import { useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { sizeText } from '../../common/format';
import { DragHandle } from '../../common/drag_handle';
import { ProgressBar, RevealButton } from '../../common/run_pieces';
import { zipName } from './deliver';
import { SERVE_DRAG_NOTE, type DragOut } from '../../common/drag_out';

export function SharePanel({ bridge, outDir, dragOut }: { bridge: Bridge; outDir: string; dragOut: DragOut }) {
  const dragNote = dragOut === 'serve' ? SERVE_DRAG_NOTE : null;
  const [zip, setZip] = useState<{ kind: 'idle' } | { kind: 'zipping'; done: number; total: number } | { kind: 'ready'; path: string }>({ kind: 'idle' });
  const [said, setSaid] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const makeZip = async () => {
    setError(null);
    setZip({ kind: 'zipping', done: 0, total: 0 });
    try {
      const path = await bridge.zipSession(outDir, (done, total) => setZip({ kind: 'zipping', done, total }));
      setZip({ kind: 'ready', path });
    } catch (failure) {
      setZip({ kind: 'idle' });
      setError(errorText(failure));
    }
  };
  const act = async (work: () => Promise<unknown>, done: string) => {
    setError(null);
    try {
      await work();
      setSaid(done);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const mac = navigator.platform.startsWith('Mac');
  return (
    <section class="panel">
      <h3>Send it to someone</h3>
      {zip.kind === 'idle' ? (
        <>
          <p>One .zip of the whole session, next to the folder, ready to email or upload. Your folder stays as it is.</p>
          <button type="button" onClick={() => void makeZip()}>
            Make a .zip
          </button>
        </>
      ) : null}
      {zip.kind === 'zipping' ? (
        <>
          <p>{`Zipping… ${sizeText(zip.done)} of ${sizeText(zip.total)}`}</p>
          <ProgressBar share={zip.total > 0 ? Math.round((zip.done / zip.total) * 100) : 4} label="Zip progress" />
          <button type="button" onClick={() => bridge.cancelBuild('zip').catch((failure) => setError(errorText(failure)))}>
            Stop
          </button>
        </>
      ) : null}
      {zip.kind === 'ready' ? (
        <>
          <p>{`${zipName(zip.path)} is ready.`}</p>
          <div class="button-row">
            <button
              type="button"
              onClick={() => void act(() => bridge.shareByMail(zip.path), mac ? 'A new email is open in Mail. Big files go by Mail Drop automatically.' : 'A new email is open with the zip attached.')}
            >
              Email it
            </button>
            <button type="button" onClick={() => void act(() => bridge.copyFileToClipboard(zip.path), 'Copied. Paste it into an email, a chat or an upload page.')}>
              Copy file
            </button>
            {dragOut === 'window' ? (
              <DragHandle paths={[zip.path]} label="The zip">
                Drag it
              </DragHandle>
            ) : null}
            {dragNote ? <span class="drag-off quiet">{dragNote}</span> : null}
            <RevealButton onClick={() => void act(() => bridge.reveal(zip.path), '')} />
          </div>
          {said ? <p>{said}</p> : null}
          <p class="quiet">
            Very large? Drag it into WeTransfer, or save sessions straight to your Dropbox, Google Drive or iCloud folder (Settings) and share the link from there.
          </p>
        </>
      ) : null}
      {error ? <p class="error-text">{error}</p> : null}
    </section>
  );
}
