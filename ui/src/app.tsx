import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from './bridge';

type Status = { kind: 'starting' } | { kind: 'ready'; text: string } | { kind: 'failed'; text: string };

// What the status line says once the program has answered whether a spec or receipt was opened with it.
function openedText(path: string | null): string {
  return path === null ? 'Ready' : `Opened ${path}`;
}

function statusText(status: Status): string {
  return status.kind === 'starting' ? 'Starting…' : status.text;
}

// The frame around every screen. For now it only shows that the program answers.
export function App() {
  const [status, setStatus] = useState<Status>({ kind: 'starting' });

  useEffect(() => {
    let live = true;
    invoke<string | null>('opened_file').then(
      (path) => live && setStatus({ kind: 'ready', text: openedText(path) }),
      (error: unknown) => live && setStatus({ kind: 'failed', text: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div class="frame">
      <header class="frame-top">
        <span class="product">Vorn Audio</span>
      </header>
      <main class="frame-screen" />
      <footer class="status-bar">
        <span id="status" class={`status status-${status.kind}`} role="status" data-state={status.kind}>
          {statusText(status)}
        </span>
        <span class="status-right">Offline analysis · nothing uploaded</span>
      </footer>
    </div>
  );
}
