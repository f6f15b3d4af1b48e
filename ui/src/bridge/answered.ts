// Which commands the program answers. The page calls a few whose work isn't built yet (the program answers them
// "Command … not found"); every control that would call one asks here first, so the page doesn't offer it.

import unbuilt from '../unbuilt_commands.json';

const UNBUILT: ReadonlySet<string> = new Set<string>(unbuilt);

export function isAnswered(command: string): boolean {
  return !UNBUILT.has(command);
}
