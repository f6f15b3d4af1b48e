// Clean on a folder of more stems than its list draws at once, in a real browser against the real program in
// serve mode: the stems are written here as short WAVs, each its own tone, so none is a copy of another. Every stem
// comes into the list in the end, a filter narrows it, and cleared it brings every stem back.
//
//   node clean_many.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every wait is on a condition;
// the timeouts are safety nets only.

import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, errorBanner, finish, launchBrowser, main, openFolderThroughDialog, openPage, skipWelcome, startProgram, turnGuidesOff } from './harness.mjs';

const SAFETY_MS = 120_000;
const WHOLE_RUN_MS = 300_000;
const STEMS = 180;

const program = argument('--program');
const shots = argument('--out');

// A mono 16-bit WAV of `seconds` of a sine at `frequency`.
function sineWav(file, frequency, seconds = 0.25, rate = 48000) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i += 1) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * frequency * i) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  writeFileSync(file, Buffer.concat([head, data]));
}

const stemName = (i) => `Strings ${String(i).padStart(3, '0')}.wav`;

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-clean-many-'));
  const folder = path.join(home, 'Score Stems');
  mkdirSync(folder, { recursive: true });
  for (let i = 1; i <= STEMS; i += 1) sineWav(path.join(folder, stemName(i)), 110 + i * 3.7);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    await skipWelcome(page, SAFETY_MS);
    await turnGuidesOff(page);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Home', exact: true }).click();
    await openFolderThroughDialog(page, folder, SAFETY_MS);
    await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
    check((await errorBanner(page)) === null, 'the folder opens without a complaint');
    await page.getByRole('button', { name: 'Continue to Clean' }).click();
    const every = page.getByRole('region', { name: 'Every stem' });
    await every.waitFor({ timeout: SAFETY_MS });
    const rowsAre = (want) =>
      page
        .waitForFunction((count) => document.querySelectorAll('[aria-label="Every stem"] .clean-row').length === count, want, { timeout: SAFETY_MS })
        .then(() => true, () => false);
    const rows = every.locator('.clean-row');
    check(await rowsAre(STEMS), `every one of the ${STEMS} stems comes into the list (${await rows.count()})`);
    check((await rows.last().getAttribute('data-id')) !== null && ((await rows.last().locator('.file-title-text').textContent()) ?? '') === stemName(STEMS), 'the last stem comes last');
    const filter = every.getByPlaceholder('Filter: name, part, folder');
    // "17" is in the names of stems 017, 117 and 170 to 179 alone.
    await filter.fill('17');
    check(await rowsAre(12), `the filter narrows the list (${await rows.count()})`);
    await filter.fill('');
    check(await rowsAre(STEMS), `cleared, the filter brings every stem back (${await rows.count()})`);
    await page.screenshot({ path: path.join(shots, 'clean-many.png') });
    check(errors.length === 0, `the page raised no errors (${errors.join('; ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
