// Where the page runs without the desktop window's native dialogs (a browser on serve mode), a picker asks for
// the path in a dialog of its own. Cancelling answers null, exactly as a cancelled native dialog.

import { useEffect, useState } from 'preact/hooks';
import { setPathAsker, type PathRequest } from '../bridge/api';
import { Modal } from './modal';

interface Pending {
  request: PathRequest;
  answer: (paths: string[] | null) => void;
}

// The paths typed: one a line for several files or folders, else the whole text; blank lines and outer spaces
// dropped.
export function typedPaths(text: string, several: boolean): string[] {
  const lines = several ? text.split(/\r?\n/) : [text];
  return lines.map((line) => line.trim()).filter((line) => line !== '');
}

// What the box starts with: only a full path, since the program refuses anything else; a bare file name offered
// for a save is shown beside the box instead.
export function pathBoxStart(proposed: string | undefined): string {
  return proposed !== undefined && proposed.startsWith('/') ? proposed : '';
}

export function proposedNameHint(proposed: string | undefined): string | null {
  const name = proposed?.trim() ?? '';
  return name === '' || name.startsWith('/') ? null : `Type the folder, then a name such as “${name}”.`;
}

export function PathDialogHost() {
  const [pending, setPending] = useState<Pending | null>(null);
  const [text, setText] = useState('');

  useEffect(() => {
    setPathAsker(
      (request) =>
        new Promise<string[] | null>((resolve) => {
          setText(pathBoxStart(request.proposed));
          setPending({ request, answer: resolve });
        }),
    );
  }, []);

  if (!pending) return null;
  const several = pending.request.choose === 'files' || pending.request.choose === 'folders';
  const finish = (paths: string[] | null) => {
    setPending(null);
    pending.answer(paths);
  };
  const paths = typedPaths(text, several);
  const what = { folder: 'folder', folders: 'folders, one a line', file: 'file', files: 'files, one a line', save: 'file' }[pending.request.choose];
  const filter = pending.request.filter;
  const hint = proposedNameHint(pending.request.proposed);

  return (
    <Modal label={pending.request.title || 'Save'} onClose={() => finish(null)} class="path-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (paths.length > 0) finish(paths);
        }}
      >
        {pending.request.title ? <h2>{pending.request.title}</h2> : null}
        <label class="field">
          <span>Full path of the {what}</span>
          {several ? (
            <textarea name="path" rows={5} value={text} onInput={(event) => setText(event.currentTarget.value)} />
          ) : (
            <input name="path" type="text" spellcheck={false} value={text} onInput={(event) => setText(event.currentTarget.value)} />
          )}
        </label>
        {hint ? <p class="quiet">{hint}</p> : null}
        {filter ? (
          <p class="quiet">
            {filter.name}: {filter.extensions.map((extension) => `.${extension}`).join(', ')}
          </p>
        ) : null}
        <div class="dialog-buttons">
          <button type="button" onClick={() => finish(null)}>
            Cancel
          </button>
          <button type="submit" class="primary" disabled={paths.length === 0}>
            {pending.request.choose === 'save' ? 'Save' : 'Open'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
