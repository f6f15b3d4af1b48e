// The page in a real browser against the real program in serve mode: a folder of stems made with sox is opened
// through Home's "Open folder" (the in-page path dialog), its scan is followed to the end, every file and its
// group must show on Scan, and after a reload the folder must be on Home's Recent list. Screenshots of Home,
// Prepare and Scan are saved for people to look at. Home's search button ends on the Library's search box.
//
//   node open_folder.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core; the browser is Debian's
// /usr/bin/chromium. Every wait is on a condition; the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, errorBanner, finish, launchBrowser, main, openFolderThroughDialog, openPage, startProgram } from './harness.mjs';

const SAFETY_MS = 30_000;
const WHOLE_RUN_MS = 110_000;

const program = argument('--program');
const shots = argument('--out');

// The stems and the group each must show under.
const STEMS = [
  { file: 'Kick.wav', group: 'Drums', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '1.5', 'sine', '60', 'fade', '0', '1.5', '1'] },
  { file: 'Bass DI.wav', group: 'Bass', sox: ['-r', '48000', '-b', '24', '-c', '1', 'synth', '1.5', 'sine', '110'] },
  { file: 'Lead Vox.wav', group: 'Vocals', sox: ['-r', '44100', '-b', '16', '-c', '2', 'synth', '1.5', 'sine', '440'] },
  { file: 'Gtr L.wav', group: 'Guitars', sox: ['-r', '48000', '-b', '32', '-e', 'floating-point', '-c', '2', 'synth', '1.5', 'pluck', '220'] },
  { file: 'Keys/Rhodes.wav', group: 'Keys', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '1.5', 'sine', '330'] },
];

function makeStemFolder(home) {
  const folder = path.join(home, 'Song Stems');
  mkdirSync(path.join(folder, 'Keys'), { recursive: true });
  for (const stem of STEMS) {
    const made = spawnSync('sox', ['-n', ...stem.sox.slice(0, stem.sox.indexOf('synth')), path.join(folder, stem.file), ...stem.sox.slice(stem.sox.indexOf('synth'))]);
    if (made.status !== 0) throw new Error(`sox could not make ${stem.file}: ${made.stderr}`);
  }
  return realpathSync(folder);
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-page-'));
  const folder = makeStemFolder(home);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors: pageErrors } = await openPage(browser, await address);
    // Esc closes the welcome, as Skip does (after the reload below it stays closed).
    await page.getByRole('heading', { name: 'Welcome to Vorn Audio' }).waitFor({ timeout: SAFETY_MS });
    // It takes the focus as it opens, and hears the keys from then on.
    await page.waitForFunction(() => document.activeElement?.textContent === 'Take the tour', null, { timeout: SAFETY_MS });
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'What are you working on?' }).waitFor({ timeout: SAFETY_MS });
    check((await page.getByRole('heading', { name: 'Welcome to Vorn Audio' }).count()) === 0, 'Esc closes the welcome');
    check((await page.locator('.status-left').textContent()) === 'Ready · choose a folder to start', 'the status bar is ready with no folder open, and a served page asks for a choice, not a drop');
    await page.screenshot({ path: path.join(shots, 'home.png') });

    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Prepare a folder' }).click();
    await page.getByRole('heading', { name: 'What is the folder for?' }).waitFor({ timeout: SAFETY_MS });
    check((await page.getByRole('group', { name: 'Jobs' }).getByRole('button').count()) === 3, 'Prepare offers three jobs');
    await page.screenshot({ path: path.join(shots, 'prepare.png') });

    // A cancelled picker sends nothing and changes nothing.
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Home', exact: true }).click();
    await page.getByRole('button', { name: 'Open folder', exact: true }).click();
    await page.getByRole('dialog', { name: 'Choose a folder of stems' }).getByRole('button', { name: 'Cancel' }).click();
    check((await page.locator('[data-screen="home"]').count()) === 1 && (await errorBanner(page)) === null, 'a cancelled folder picker leaves Home as it was');

    // Tab goes round the dialog's own controls and never reaches the page behind; Esc closes it even with the focus
    // on the page itself.
    await page.getByRole('button', { name: 'Open folder', exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'Choose a folder of stems' });
    await picker.waitFor({ timeout: SAFETY_MS });
    const inPicker = () => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null);
    // The dialog takes the focus as it opens; the keys are tried from there.
    await page.waitForFunction(() => document.activeElement?.closest('[role="dialog"]') !== null, null, { timeout: SAFETY_MS });
    let stayed = true;
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press(i % 2 === 0 ? 'Tab' : 'Shift+Tab');
      await page.keyboard.press('Tab');
      stayed &&= await inPicker();
    }
    check(stayed, 'Tab and Shift+Tab stay within the open dialog');
    await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
    await page.keyboard.press('Escape');
    await picker.waitFor({ state: 'detached', timeout: SAFETY_MS });
    check((await page.locator('[data-screen="home"]').count()) === 1, 'Esc closes the dialog with the focus on the page');

    // Opening goes through prepare_source, then the scan.
    await openFolderThroughDialog(page, folder, SAFETY_MS);
    await page.waitForFunction(
      () => document.querySelector('[data-screen="scan"]') !== null || document.querySelector('[data-banner="error"]') !== null,
      null,
      { timeout: SAFETY_MS },
    );
    const refused = await errorBanner(page);
    check(refused === null, `the folder opens without a complaint (got "${refused}")`);

    await page.locator('[data-screen="scan"]').waitFor({ timeout: SAFETY_MS });
    await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
    const progress = page.getByRole('progressbar', { name: 'Scan progress' });
    check((await progress.getAttribute('aria-valuenow')) === '100', 'the progress bar reaches the end');
    check((await page.locator('.found').textContent()) === `Found ${STEMS.length} files: ${STEMS.length} audio files.`, 'the summary counts every file');

    const list = page.getByRole('listbox', { name: 'Files found' });
    for (const stem of STEMS) {
      const name = path.basename(stem.file);
      const row = list.locator(`[data-file="${name}"]`);
      await row.waitFor({ timeout: SAFETY_MS });
      check((await row.locator('.chip').textContent()) === stem.group, `${stem.file} shows under ${stem.group}`);
      if (stem.file.includes('/')) check((await row.locator('.file-path').textContent()) === stem.file, `${stem.file} shows its folder`);
    }
    check((await list.locator('[data-file="Gtr L.wav"] .file-format').textContent()) === 'WAV 32-bit float', 'a float file reads WAV 32-bit float');
    check((await list.locator('[data-file="Lead Vox.wav"] .file-rate').textContent()) === '44.1 kHz', 'the sample rate reads 44.1 kHz');
    check((await list.locator('[data-file="Kick.wav"] .file-duration').textContent()) === '0:01.5', 'the duration reads 0:01.5');
    check(await page.getByRole('button', { name: 'Continue to Clean' }).isEnabled(), 'Continue to Clean is offered');
    const loadedFonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((face) => face.status === 'loaded').map((face) => face.family.replace(/['"]/g, ''));
    });
    check(loadedFonts.includes('Inter') && loadedFonts.includes('JetBrains Mono'), `the page's own fonts load from the program (${loadedFonts.join(', ')})`);
    check(
      (await page.locator('.status-left').textContent()) === `Song Stems · ${STEMS.length} files · Ready`,
      'the status bar names the folder and its files',
    );

    // What runs after the scan: the comparison. The loud kick clips, the vocal is at 44.1 kHz among 48 kHz
    // files and the guitar has a left side with no right one, so three files are worth a look.
    await page.locator('.review-note').waitFor({ timeout: SAFETY_MS });
    const afterScan = await errorBanner(page);
    check(afterScan === null, `the comparison answers (got "${afterScan}")`);
    const note = await page.locator('.review-note').textContent();
    check(note === 'No copies or old versions, 3 files to check.', `the review note counts the files to check (got "${note}")`);

    // The keyboard: ↓ selects the first file, ? opens the shortcuts and Esc closes them.
    await page.locator('h1').click();
    await page.keyboard.press('ArrowDown');
    check((await list.locator('[aria-selected="true"]').getAttribute('data-file')) !== null, '↓ selects a file');
    // With the focus on a row, ↓ takes the focus along with the selection.
    await list.locator('[aria-selected="true"]').focus();
    await page.keyboard.press('ArrowDown');
    const followed = await page
      .waitForFunction(() => document.activeElement?.getAttribute('aria-selected') === 'true', null, { timeout: 5_000 })
      .then(() => true, () => false);
    check(followed, `the focus follows the selection down the list (${await page.evaluate(() => document.activeElement?.getAttribute('data-file'))})`);
    await page.keyboard.press('?');
    const shortcuts = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await shortcuts.waitFor({ timeout: SAFETY_MS });
    check((await shortcuts.locator('tr').count()) === 12, '? opens the twelve shortcuts');
    await page.keyboard.press('Escape');
    await shortcuts.waitFor({ state: 'detached', timeout: SAFETY_MS });
    await page.screenshot({ path: path.join(shots, 'scan.png') });

    // A setting changed now must be there after the reload.
    const drawnTheme = () => page.evaluate(() => document.documentElement.dataset.theme);
    const themeBefore = await drawnTheme();
    await page.locator('.theme-switch').click();
    // The theme is drawn once the page has handled the click.
    await page
      .waitForFunction((before) => document.documentElement.dataset.theme !== before, themeBefore, { timeout: SAFETY_MS })
      .catch(() => {});
    const themeChosen = await drawnTheme();
    check(themeChosen !== themeBefore, `the theme switch changes the theme (${themeBefore} to ${themeChosen})`);

    // After a reload the page starts afresh on Home, and the folder is on the Recent list.
    await page.reload();
    await page.getByRole('heading', { name: 'What are you working on?' }).waitFor({ timeout: SAFETY_MS });
    check((await drawnTheme()) === themeChosen, 'the chosen theme survives a reload');
    check((await page.getByRole('heading', { name: 'Welcome to Vorn Audio' }).count()) === 0, 'the skipped welcome stays skipped');
    const recent = page.locator(`.recent-table tr[data-root="${folder}"]`);
    await recent.waitFor({ timeout: SAFETY_MS });
    check((await recent.locator('.recent-name').textContent()) === 'Song Stems', 'Recent names the folder');
    check((await recent.locator('td.number').textContent()) === String(STEMS.length), 'Recent counts its files');
    check((await recent.locator('td').nth(2).textContent()) === 'Today', 'Recent says it was opened today');
    await page.screenshot({ path: path.join(shots, 'home-recent.png') });

    // The Recent row opens the folder again.
    await recent.locator('.recent-folder').click();
    await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
    check((await list.getByRole('option').count()) === STEMS.length, 'the Recent folder opens with every file');

    // Home's search button puts the typing straight into the Library's search box.
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Home', exact: true }).click();
    await page.getByRole('button', { name: 'Search every project and sample' }).click();
    const searchFocused = await page
      .waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Search the library', null, { timeout: 5_000 })
      .then(() => true, () => false);
    check(searchFocused, 'Search every project and sample opens the Library with the focus in its search box');

    check(pageErrors.length === 0, `the page raised no errors (${pageErrors.join('; ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
