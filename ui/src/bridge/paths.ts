// Asking the user for paths: the request a picker makes and the one asker the page has, set at start-up (the
// page's own dialog, in the window and in a browser alike). A module of its own, so that the command modules that
// pick a path first and the bridge object that gathers them both import it without importing each other.

export interface PathFilter {
  name: string;
  extensions: string[];
}

export interface PathRequest {
  title: string;
  choose: 'folder' | 'folders' | 'file' | 'files' | 'save';
  filter?: PathFilter;
  // For a save: the file name offered at first.
  proposed?: string;
  // For a save whose command writes another name than the one typed (its own extension put in place of another):
  // the path it will write, which is what the dialog asks about before replacing anything; given the typed path as
  // the program reads it (`savePathAsRead`).
  savesAs?: (path: string) => string;
}

// Asks the user for one or more paths; null when they cancel. The page asks in a dialog of its own, which asks
// again before a save replaces a file that is already there.
export type PathAsker = (request: PathRequest) => Promise<string[] | null>;

let asker: PathAsker = () => Promise.resolve(null);

export function setPathAsker(next: PathAsker): void {
  asker = next;
}

export function askPaths(request: PathRequest): Promise<string[] | null> {
  return asker(request);
}

// A typed save path as the program reads it: separators and "." names at its end don't count, so "/x/Specs/"
// saves under the name "Specs" in /x. A `savesAs` is handed the path so, or it would ask about another file.
export function savePathAsRead(path: string): string {
  const cut = path.replace(/(?:\/+\.?)+$/, '');
  return cut === '' && path.startsWith('/') ? '/' : cut;
}
