// A picker asks for the path in the page's own dialog, in the desktop window and in a browser alike. Cancelling
// answers null. A save to a path where something already is asks first whether to replace it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { pathTaken, savePathAsRead, setPathAsker, type PathFilter, type PathRequest } from '../bridge/api';
import { focusLost } from './announce';
import { lastPart } from './format';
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

// The paths a save may write: the one typed and, when it ends in none of the filter's extensions, the one with
// the first added, as the program adds it to a name typed without.
export function savedPaths(path: string, filter: PathFilter | undefined): string[] {
  const extensions = filter?.extensions ?? [];
  const first = extensions[0];
  if (first === undefined) return [path];
  const lower = path.toLowerCase();
  return extensions.some((extension) => lower.endsWith(`.${extension.toLowerCase()}`)) ? [path] : [path, `${path}.${first}`];
}

// The paths a save of `request` to the typed `path` may write: the command's own answer when it renames what it is
// given (from the path as the program reads it, separators at its end dropped), else `savedPaths`.
export function pathsASaveWrites(request: PathRequest, path: string): string[] {
  return request.savesAs ? [request.savesAs(savePathAsRead(path))] : savedPaths(path, request.filter);
}

// The question a save asks before it replaces what is at one of `paths`; null when nothing is there, or when the
// program can't tell (the save itself then says what is wrong with the path).
export async function replaceQuestion(paths: readonly string[], taken: (path: string) => Promise<boolean>): Promise<string | null> {
  for (const path of paths) {
    try {
      if (await taken(path)) return `Replace “${lastPart(path)}”?`;
    } catch {
      return null;
    }
  }
  return null;
}

export function PathDialogHost({ taken = pathTaken }: { taken?: (path: string) => Promise<boolean> }) {
  const [pending, setPending] = useState<Pending | null>(null);
  const [text, setText] = useState('');
  const [replacing, setReplacing] = useState<string | null>(null);
  // Bumped whenever the dialog's request or text changes, so a late answer about an older path asks nothing.
  const asked = useRef(0);

  useEffect(() => {
    setPathAsker(
      (request) =>
        new Promise<string[] | null>((resolve) => {
          asked.current += 1;
          setText(pathBoxStart(request.proposed));
          setReplacing(null);
          setPending({ request, answer: resolve });
        }),
    );
  }, []);

  const questionCancel = useRef<HTMLButtonElement>(null);
  const pathBox = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const asking = replacing !== null;
  // The question hides the form that held the focus: the focus moves to its Cancel, so Esc still reaches the
  // dialog, and back to the path once it is answered. The browser may not yet have moved the focus off the
  // question's button when this runs, so its going away is not waited for.
  const wasAsking = useRef(false);
  useEffect(() => {
    const closed = wasAsking.current && !asking;
    wasAsking.current = asking;
    if (!pending) return;
    if (asking) questionCancel.current?.focus();
    else if (closed || focusLost()) pathBox.current?.focus();
  }, [asking]);

  if (!pending) return null;
  const several = pending.request.choose === 'files' || pending.request.choose === 'folders';
  const finish = (paths: string[] | null) => {
    asked.current += 1;
    setPending(null);
    setReplacing(null);
    pending.answer(paths);
  };
  const submit = async (chosen: string[]) => {
    const first = chosen[0];
    if (pending.request.choose !== 'save' || first === undefined) return finish(chosen);
    const turn = ++asked.current;
    const question = await replaceQuestion(pathsASaveWrites(pending.request, first), taken);
    if (turn !== asked.current) return;
    if (question === null) finish(chosen);
    else setReplacing(question);
  };
  const edited = (value: string) => {
    asked.current += 1;
    setReplacing(null);
    setText(value);
  };
  const paths = typedPaths(text, several);
  const what = { folder: 'folder', folders: 'folders, one a line', file: 'file', files: 'files, one a line', save: 'file' }[pending.request.choose];
  const filter = pending.request.filter;
  const hint = proposedNameHint(pending.request.proposed);

  return (
    <Modal label={pending.request.title || 'Save'} onClose={() => finish(null)} class="path-dialog">
      {replacing !== null ? (
        <div class="replace-question">
          <h2>{replacing}</h2>
          <p>Something with that name is already there. Replacing it overwrites what it holds.</p>
          <div class="dialog-buttons">
            <button ref={questionCancel} type="button" onClick={() => setReplacing(null)}>
              Cancel
            </button>
            <button type="button" class="primary" onClick={() => finish(paths)}>
              Replace
            </button>
          </div>
        </div>
      ) : null}
      <form
        hidden={replacing !== null}
        onSubmit={(event) => {
          event.preventDefault();
          if (paths.length > 0) void submit(paths);
        }}
      >
        {pending.request.title ? <h2>{pending.request.title}</h2> : null}
        <label class="field">
          <span>Full path of the {what}</span>
          {several ? (
            <textarea ref={pathBox} name="path" rows={5} value={text} onInput={(event) => edited(event.currentTarget.value)} />
          ) : (
            <input ref={pathBox} name="path" type="text" spellcheck={false} value={text} onInput={(event) => edited(event.currentTarget.value)} />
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
