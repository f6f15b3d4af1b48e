import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { isAnswered } from '../src/bridge/answered';

// The committed list of the commands the program doesn't answer yet, read as the program's own test reads it.
const unbuilt: string[] = JSON.parse(readFileSync(fileURLToPath(new URL('../src/unbuilt_commands.json', import.meta.url)), 'utf8'));

describe('the commands the program answers', () => {
  test.each(unbuilt)('%s is not answered yet', (command) => {
    expect(isAnswered(command)).toBe(false);
  });

  test.each(['scan_folder', 'review_session', 'prepare_source', 'open_url', 'sample'])('%s is answered', (command) => {
    expect(isAnswered(command)).toBe(true);
  });
});
