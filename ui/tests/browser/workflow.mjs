// The whole workflow in a real browser against the real program in serve mode, on folders of stems made with sox:
// Scan to the end, Clean sets an exact copy aside, Check confirms the tempo and key, Arrange moves a track to
// another group and reorders one with the keyboard, Deliver stops a Pro Tools connection test that Pro Tools never
// answers, bounces a REAPER session and undoes it, sends stems
// once, Convert writes a converted folder (each run still shown after a look elsewhere while it works), and Tidy
// renames a second folder in place and puts it back. Every claim about files is checked on disk. On the way it
// checks what a first look at 1360×860 would notice: a long file name readable on Scan, Clean's badges and facts
// apart and whole, Arrange's columns in line, the form controls drawn in the theme's colours. A screenshot of each
// screen is saved for people to look at, in both themes where the screen's layout was checked.
//
//   node workflow.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core; the browser is Debian's
// /usr/bin/chromium. Every wait is on a condition; the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, comesTrue, errorBanner, finish, hearAnnouncer, launchBrowser, main, openPage, resultTold, shownWhole, skipWelcome, startProgram, switchTheme, turnGuidesOff, waitOrAlert } from './harness.mjs';

// Bounces, stems and conversions do real audio work on a machine that may be busy: the safety nets are wide.
const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 420_000;

const program = argument('--program');
const shots = argument('--out');

// The song's stems. The mix's name carries the tempo, so Check has an estimate to confirm; the kick's copy is the
// same bytes as "Kick.wav", the vocal is the one file at 44.1 kHz 16-bit, and the mix is the reference. The bass
// has a long name, as exports from a DAW often do.
const SONG = 'Night Drive 120bpm Am';
const SONG_STEMS = [
  { file: 'Kick.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'sine', '60', 'fade', '0', '2', '1.5'] },
  { file: 'Snare.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'pinknoise', 'fade', '0', '2', '1.8', 'vol', '0.3'] },
  { file: 'Bass DI Room Mic Take 2.wav', sox: ['-r', '48000', '-b', '24', '-c', '1', 'synth', '2', 'sine', '110', 'vol', '0.5'] },
  { file: 'Lead Vox.wav', sox: ['-r', '44100', '-b', '16', '-c', '2', 'synth', '2', 'sine', '440', 'vol', '0.4'] },
  { file: 'Keys/Rhodes.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'sine', '330', 'vol', '0.4'] },
];
const COPY = { of: 'Kick.wav', file: 'Kick copy from the first session.wav' };
const MIX = 'Night Drive 120bpm Am Mix.wav';
// A copy of a stem outside the opened folder, which the program must not serve.
const OUTSIDE = 'outside.wav';

// The second folder, tidied in place.
const OTHER = 'Demo Sketch';
const OTHER_STEMS = [
  { file: 'kick.wav', sox: ['-r', '44100', '-b', '16', '-c', '2', 'synth', '1', 'sine', '55', 'fade', '0', '1', '0.8'] },
  { file: 'bass.wav', sox: ['-r', '44100', '-b', '16', '-c', '1', 'synth', '1', 'sine', '98', 'vol', '0.5'] },
  { file: 'vocal take.wav', sox: ['-r', '44100', '-b', '16', '-c', '2', 'synth', '1', 'sine', '523', 'vol', '0.4'] },
];

function sox(args, what) {
  const made = spawnSync('sox', args);
  if (made.status !== 0) throw new Error(`sox could not make ${what}: ${made.stderr}`);
}

function makeFolder(parent, name, stems) {
  const folder = path.join(parent, name);
  for (const stem of stems) {
    mkdirSync(path.dirname(path.join(folder, stem.file)), { recursive: true });
    const at = stem.sox.indexOf('synth');
    sox(['-n', ...stem.sox.slice(0, at), path.join(folder, stem.file), ...stem.sox.slice(at)], stem.file);
  }
  return realpathSync(folder);
}

function makeSong(parent) {
  const folder = makeFolder(parent, SONG, SONG_STEMS);
  copyFileSync(path.join(folder, COPY.of), path.join(folder, COPY.file));
  // The mix: the stereo 48 kHz stems summed.
  const stereo = SONG_STEMS.filter((stem) => stem.sox[stem.sox.indexOf('-c') + 1] === '2' && stem.sox[stem.sox.indexOf('-r') + 1] === '48000');
  sox(['-m', ...stereo.map((stem) => path.join(folder, stem.file)), path.join(folder, MIX)], MIX);
  return folder;
}

// Every file under `folder`, as paths relative to it.
function filesUnder(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `workflow-${name}.png`), fullPage: false });
}

// A screenshot in each theme, the dark one last so the run goes on as it started.
async function shotBothThemes(page, name) {
  for (const theme of ['light', 'dark']) {
    await switchTheme(page, theme);
    await page.screenshot({ path: path.join(shots, `workflow-${name}-${theme}.png`), fullPage: false });
  }
}

// The left edge of each element, rounded to whole pixels.
function leftEdges(locator) {
  return locator.evaluateAll((elements) => elements.map((element) => Math.round(element.getBoundingClientRect().left)));
}

// The computed colours of a form control, and the colour scheme its native parts are drawn in.
function controlLook(locator) {
  return locator.evaluate((element) => {
    const style = getComputedStyle(element);
    return { background: style.backgroundColor, color: style.color, scheme: style.colorScheme, accent: style.accentColor };
  });
}

// The relative luminance (0 black, 1 white) of a computed "rgb(r, g, b)" colour.
function luminance(rgb) {
  const [r, g, b] = (rgb.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map((part) => {
    const c = Number(part) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

async function openFolder(page, folder) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Home', exact: true }).click();
  await page.getByRole('button', { name: 'Open folder', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Choose a folder of stems' });
  await dialog.waitFor({ timeout: SAFETY_MS });
  await dialog.getByRole('textbox').fill(folder);
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
  await page.waitForFunction(
    () => document.querySelector('[data-screen="scan"]') !== null || document.querySelector('[data-banner="error"]') !== null,
    null,
    { timeout: SAFETY_MS },
  );
  const refused = await errorBanner(page);
  check(refused === null, `${path.basename(folder)} opens without a complaint (got "${refused}")`);
  await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
  // The comparison runs after the scan; Clean opens once it has answered.
  await page.locator('.review-note').waitFor({ timeout: SAFETY_MS });
}

function step(page, id) {
  return page.getByRole('navigation', { name: 'Workflow' }).locator(`[data-step="${id}"]`);
}

// A click selects a lane, and the keys go to the selected lane once it has the focus.
async function selectLane(lane) {
  await lane.locator('.lane-title').click();
  await lane.and(lane.page().locator('[aria-selected="true"]:focus')).waitFor({ timeout: SAFETY_MS });
}

// A Pro Tools that takes the connection and never answers, as when its "allow Vorn" window is hidden behind another.
async function silentProTools() {
  const held = [];
  const server = net.createServer((socket) => held.push(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () => {
      for (const socket of held) socket.destroy();
      server.close();
    },
  };
}

function laneNames(page, group) {
  return page.locator(`.lanes [data-group="${group}"] [data-lane-id] .lane-title`).allTextContents();
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-flow-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const song = makeSong(work);
  const proTools = await silentProTools();
  const { child, address } = startProgram(program, home, { VORN_PROTOOLS_PORT: String(proTools.port) });
  const browser = await launchBrowser();
  const started = Date.now();
  try {
    const { page, errors: pageErrors } = await openPage(browser, await address);
    // Every error the page logs, but the refusal of the file outside the folder, which the run asks for on purpose.
    const consoleErrors = [];
    page.on('console', (message) => {
      if (message.type() !== 'error' || message.location().url.endsWith(`/${OUTSIDE}`)) return;
      consoleErrors.push(`${message.text()} at ${message.location().url}`);
    });
    await skipWelcome(page, SAFETY_MS);
    await shot(page, 'home');
    // Check's guide opens once its Confirm has been on screen a moment, and its card takes the focus the editor
    // checks below look at: on a busy machine that moment falls between them. The guides have a run of their own.
    await turnGuidesOff(page);

    // 1. Scan: every file read, the copy and the mix among them.
    await openFolder(page, song);
    const files = page.getByRole('listbox', { name: 'Files found' });
    check((await files.getByRole('option').count()) === SONG_STEMS.length + 2, 'Scan lists every stem, the copy and the mix');
    check((await page.getByRole('progressbar', { name: 'Scan progress' }).getAttribute('aria-valuenow')) === '100', 'the scan runs to the end');
    check((await files.locator(`[data-file="${MIX}"] .chip`).textContent()) === 'Reference or Mix', 'the mix is taken for the reference');
    await shot(page, 'scan');
    // The long name is read whole in its row, in full on hover and in the details panel.
    const bass = SONG_STEMS[2].file;
    check(bass.length >= 24, `the long name has at least 24 characters (${bass.length})`);
    const bassRow = files.locator(`[data-file="${bass}"]`);
    const bassTitle = bassRow.locator('.file-title');
    check((await bassTitle.textContent()) === bass && (await shownWhole(bassTitle)), `Scan shows "${bass}" whole, without an ellipsis`);
    check((await bassTitle.getAttribute('title')) === bass, 'the full name shows on hover');
    await bassRow.click();
    const detailsName = page.locator('.details-head .file-path');
    await detailsName.waitFor({ timeout: SAFETY_MS });
    check((await detailsName.textContent()) === bass && (await shownWhole(detailsName)), 'the details panel shows the whole name');
    // Space plays the selected file and stops it again, as the shortcuts list says; held, it plays it once.
    const detailsPlay = page.locator('.details').getByRole('button', { name: /^(Stop|Play from the first sound)$/ });
    for (let held = 0; held < 600; held += 40) {
      await page.keyboard.down(' ');
      await page.waitForTimeout(40);
    }
    await page.keyboard.up(' ');
    const spacePlays = await comesTrue(page, () => [...document.querySelectorAll('.details button')].some((button) => button.textContent === 'Stop'));
    check(spacePlays, `Space on Scan plays the selected file (${await detailsPlay.allTextContents()})`);
    await page.keyboard.press(' ');
    const spaceStops = await comesTrue(page, () => [...document.querySelectorAll('.details button')].some((button) => button.textContent === 'Play from the first sound'));
    check(spaceStops, `Space again stops it (${await detailsPlay.allTextContents()})`);
    // Behind a dialog open over the screen, Space plays nothing.
    await page.keyboard.press('?');
    const shortcutsBox = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await shortcutsBox.waitFor({ timeout: SAFETY_MS });
    await shortcutsBox.locator('table').click();
    await page.keyboard.press(' ');
    await page.waitForTimeout(300);
    const playedBehind = await page.evaluate(() => [...document.querySelectorAll('.details button')].some((button) => button.textContent === 'Stop'));
    check(!playedBehind, 'Space with the shortcuts open over Scan plays nothing behind them');
    await page.keyboard.press('Escape');
    await shortcutsBox.waitFor({ state: 'detached', timeout: SAFETY_MS });
    await shotBothThemes(page, 'scan');

    // The page's own player reaches the scanned files through serve mode's file route (the media cookie lets it
    // in, the policy allows the origin's media), and nothing outside the granted folder.
    const loadAudio = (address) =>
      page.evaluate(
        (src) =>
          new Promise((resolve) => {
            const audio = new Audio(src);
            audio.onloadedmetadata = () => resolve(Math.round(audio.duration * 10) / 10);
            audio.onerror = () => resolve('refused');
          }),
        address,
      );
    const fileAddress = (file) => `/file${file.split('/').map(encodeURIComponent).join('/')}`;
    const played = await loadAudio(fileAddress(path.join(song, 'Lead Vox.wav')));
    check(played === 2, `the in-page player loads a scanned stem in serve mode (duration ${played})`);
    const outside = path.join(home, OUTSIDE);
    copyFileSync(path.join(song, 'Kick.wav'), outside);
    check((await loadAudio(fileAddress(outside))) === 'refused', 'a file outside the opened folder is not served');

    // 2. Clean: the exact copy is found; keeping only the original sets the copy aside.
    await page.getByRole('button', { name: 'Continue to Clean' }).click();
    const clean = page.locator('[data-screen-body="clean"]');
    await clean.waitFor({ timeout: SAFETY_MS });
    const copies = clean.locator('.clean-card').filter({ has: page.getByRole('heading', { name: 'Identical files' }) });
    await copies.waitFor({ timeout: SAFETY_MS });
    check((await copies.locator('.clean-row').count()) === 2, 'Clean shows the two identical files as one set');
    await copies.getByRole('radio', { name: `Keep only ${COPY.of}` }).check();
    const copyRow = copies.locator('.clean-row').filter({ hasText: COPY.file });
    await copyRow.locator('.tag', { hasText: 'Set aside' }).waitFor({ timeout: SAFETY_MS });
    check((await copies.locator('.status').textContent()) === 'Keeping 1 of 2', 'the set keeps one of two');
    // Ctrl+Z undoes a choice made with the arrow keys while the focus is still on the radio buttons (a radio is no
    // text field with an undo of its own).
    const setAside = copyRow.locator('.tag', { hasText: 'Set aside' });
    await copies.getByRole('radio', { name: `Keep only ${COPY.of}` }).focus();
    await page.keyboard.press('ArrowDown');
    await setAside.waitFor({ state: 'detached', timeout: SAFETY_MS });
    await page.keyboard.press('Control+z');
    const undone = await setAside.waitFor({ timeout: 5_000 }).then(() => true, () => false);
    check(undone, `Ctrl+Z on the radio buttons undoes the choice (${await copies.locator('.status').textContent()})`);
    await copies.locator('.status', { hasText: 'Keeping 1 of 2' }).waitFor({ timeout: SAFETY_MS });
    check((await clean.locator('.clean-line').textContent()).includes('1 file set aside.'), 'the headline counts the copy set aside');
    await shot(page, 'clean');
    // The confidence badge and the status beside it are apart, and each row's facts are whole beside its tags.
    const header = copies.locator('header');
    const [badgeBox, statusBox] = [await header.locator('.badge-soft').boundingBox(), await header.locator('.status').boundingBox()];
    check(badgeBox !== null && statusBox !== null && badgeBox.x + badgeBox.width + 4 <= statusBox.x, `the badge and the status have space between them (${JSON.stringify([badgeBox, statusBox])})`);
    const facts = clean.locator('.clean-card .clean-row').locator('.file-format, .file-rate, .file-duration, .file-changed');
    check((await facts.count()) >= 8, 'each row of the set shows its facts');
    const cut = [];
    for (const fact of await facts.all()) if (!(await shownWhole(fact))) cut.push(await fact.textContent());
    check(cut.length === 0, `no fact of a row is cut short (${cut.join(', ')})`);
    // The waveforms of the set take one width, each scaled to its length.
    const waveBoxes = await Promise.all((await copies.locator('.clean-wave').all()).map((wave) => wave.boundingBox()));
    check(waveBoxes.length === 2 && new Set(waveBoxes.map((box) => Math.round(box.width))).size === 1, `the set's waveforms take one width (${JSON.stringify(waveBoxes)})`);
    await shotBothThemes(page, 'clean');

    // 3. Check: the tempo the names give is confirmed as it is; the key, which the sines make unsure, is set by
    // hand.
    await page.getByRole('button', { name: /^Continue/ }).click();
    const checkScreen = page.locator('[data-screen-body="check"]');
    await checkScreen.waitFor({ timeout: SAFETY_MS });
    // Continue went with the old screen: the new screen's title takes the focus.
    const titleFocused = await comesTrue(page, () => document.activeElement?.tagName === 'H1');
    check(titleFocused, `the new screen's title takes the focus (${await page.evaluate(() => document.activeElement?.tagName)})`);
    const tempo = checkScreen.locator('[data-fact="Tempo"]');
    check((await tempo.locator('.fact-value').textContent()).startsWith('120 BPM'), `Check takes the tempo from the names (${await tempo.locator('.fact-value').textContent()})`);
    await tempo.getByRole('button', { name: 'Confirm', exact: true }).click();
    const key = checkScreen.locator('[data-fact="Key"]');
    // The editor takes the keyboard's focus from the button that opened it, and gives it back when it closes.
    const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim() ?? '');
    const focusOn = (label) =>
      page
        .waitForFunction((want) => new RegExp(want).test(document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim() ?? ''), label.source, { timeout: 2000 })
        .then(() => true)
        .catch(() => false);
    await key.getByRole('button', { name: /^(Change|Set it)$/ }).click();
    check(await focusOn(/^Key$/), `the key's editor takes the focus (${await focusedLabel()})`);
    await key.getByRole('button', { name: 'Cancel', exact: true }).click();
    check(await focusOn(/^(Change|Set it)$/), `the focus goes back to the button once the editor closes (${await focusedLabel()})`);
    await key.getByRole('button', { name: /^(Change|Set it)$/ }).click();
    await key.getByRole('combobox', { name: 'Key' }).selectOption('A');
    await key.getByRole('combobox', { name: 'Mode' }).selectOption('minor');
    await key.getByRole('button', { name: 'Set', exact: true }).click();
    for (const [fact, value] of [
      [tempo, '120 BPM'],
      [key, 'A minor'],
    ]) {
      await fact.getByRole('button', { name: 'Use Vorn’s estimate' }).waitFor({ timeout: SAFETY_MS });
      check((await fact.locator('.fact-value').textContent()) === value, `the fact reads ${value} once confirmed`);
      check((await fact.locator('.quiet').first().textContent()).startsWith('You confirmed it'), `${value} says it was confirmed`);
    }
    // Confirmed, the disagreement on the key no longer stands; every section starts at the screen's left edge.
    check((await checkScreen.locator('.banner-warning').filter({ hasText: 'disagree on the key' }).count()) === 0, 'the key warning goes once the key is confirmed');
    const sectionEdges = await leftEdges(checkScreen.locator('h1, .check-section h2'));
    check(sectionEdges.length >= 2 && new Set(sectionEdges).size === 1, `Check's sections start in line with its heading (${sectionEdges.join(', ')})`);
    await shot(page, 'check');

    // 4. Arrange: a number key moves the Rhodes to Synths, Alt+↑ puts the snare before the kick.
    await checkScreen.getByRole('button', { name: 'Continue to Arrange' }).click();
    const lanes = page.getByRole('listbox', { name: 'Tracks' });
    await lanes.waitFor({ timeout: SAFETY_MS });
    check(!(await lanes.locator('[data-lane-id] .lane-title').allTextContents()).some((name) => name.includes('copy')), 'the copy set aside has no lane');
    check((await laneNames(page, 'keys')).length === 1 && (await laneNames(page, 'synths')).length === 0, 'the Rhodes starts under Keys');
    const keysLane = (await laneNames(page, 'keys'))[0];
    check((await lanes.getByRole('button', { name: `Mute ${keysLane}`, exact: true }).count()) === 1, `a lane's mute button is named for its track (Mute ${keysLane})`);
    await selectLane(lanes.locator('[data-group="keys"] [data-lane-id]').first());
    await page.keyboard.press('5');
    await lanes.locator('[data-group="synths"] [data-lane-id]').first().waitFor({ timeout: SAFETY_MS });
    check((await laneNames(page, 'synths')).length === 1 && (await lanes.locator('[data-group="keys"]').count()) === 0, 'key 5 moves the Rhodes to Synths');
    // The moved lane, drawn anew in its group, keeps the keyboard's focus rather than the group's Play taking it.
    const movedFocused = await comesTrue(page, () => document.activeElement?.closest('[data-group="synths"] [data-lane-id]') === document.activeElement && document.activeElement?.getAttribute('aria-selected') === 'true');
    check(movedFocused, `the lane moved by key 5 keeps the focus (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    const drumsBefore = await laneNames(page, 'drums');
    check(drumsBefore.length === 2, `Drums holds two lanes (${drumsBefore.join(', ')})`);
    await selectLane(lanes.locator('[data-group="drums"] [data-lane-id]').nth(1));
    await page.keyboard.press('Alt+ArrowUp');
    await page.waitForFunction(
      (first) => document.querySelector('.lanes [data-group="drums"] [data-lane-id] .lane-title')?.textContent === first,
      drumsBefore[1],
      { timeout: SAFETY_MS },
    );
    check(JSON.stringify(await laneNames(page, 'drums')) === JSON.stringify([drumsBefore[1], drumsBefore[0]]), 'Alt+↑ moves the second drum lane first');
    check((await lanes.locator('[aria-selected="true"] .lane-title').textContent()) === drumsBefore[1], 'the moved lane stays selected');
    // A key held down acts once: Space plays the lane and doesn't stop it again with its repeats, R opens the
    // lane's name without typing over it, and Delete takes the lane out once.
    const holdKey = async (key, ms) => {
      for (let held = 0; held < ms; held += 40) {
        await page.keyboard.down(key);
        await page.waitForTimeout(40);
      }
      await page.keyboard.up(key);
    };
    const heldLane = drumsBefore[1];
    await page.evaluate(() => {
      window.flips = 0;
      const button = document.querySelector('.lanes [aria-selected="true"] button[aria-label^="Play "]');
      // Only starts are counted: on a loaded machine the hold can outlast the lane, whose end is no repeat's doing.
      new MutationObserver(() => {
        if (!button.getAttribute('aria-label').startsWith('Play ')) window.flips += 1;
      }).observe(button, { attributes: true, attributeFilter: ['aria-label'] });
    });
    await holdKey(' ', 1_000);
    const spaceFlips = await page.evaluate(() => window.flips);
    check(spaceFlips === 1, `a held Space starts the lane once (${spaceFlips} starts of its play button)`);
    await page.keyboard.press(' ');
    await holdKey('r', 500);
    const nameBox = lanes.getByRole('textbox', { name: 'Track name' });
    const typed = await nameBox.inputValue().catch(() => null);
    await page.keyboard.press('Enter');
    check(typed === heldLane && (await lanes.locator('[aria-selected="true"] .lane-title').textContent()) === heldLane, `a held R opens the name and types nothing over it (the field read "${typed}")`);
    const laneCount = await lanes.locator('[data-lane-id]').count();
    await page.evaluate(() => {
      window.counts = [];
      const list = document.querySelector('.lanes');
      new MutationObserver(() => window.counts.push(list.querySelectorAll('[data-lane-id]').length)).observe(list, { childList: true, subtree: true });
    });
    await selectLane(lanes.locator('[data-lane-id]', { hasText: heldLane }).first());
    await holdKey('Delete', 1_000);
    const counts = await page.evaluate(() => [...new Set(window.counts)]);
    check((await lanes.locator('[data-lane-id]').count()) === laneCount - 1 && !counts.includes(laneCount), `a held Delete takes the lane out once (${counts.join(', ')})`);
    // Ctrl+Z on a keyboard whose Z key types a Cyrillic letter still undoes.
    const cdp = await page.context().newCDPSession(page);
    const russianCtrlZ = { modifiers: 2, key: 'я', code: 'KeyZ', windowsVirtualKeyCode: 90, nativeVirtualKeyCode: 90 };
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...russianCtrlZ });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...russianCtrlZ });
    const undoneAbroad = await comesTrue(page, (n) => document.querySelectorAll('.lanes [data-lane-id]').length === n, laneCount);
    check(undoneAbroad, `Ctrl+Z on a Russian layout puts the lane back (${await lanes.locator('[data-lane-id]').count()} of ${laneCount} lanes)`);
    if (!undoneAbroad) await page.keyboard.press('Control+z');
    await page.waitForFunction((n) => document.querySelectorAll('.lanes [data-lane-id]').length === n, laneCount, { timeout: SAFETY_MS });
    await selectLane(lanes.locator('[data-lane-id]', { hasText: heldLane }).first());
    // A held ? opens the shortcuts once, and behind them Delete leaves the selected lane where it is.
    const arrangeShortcuts = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await page.evaluate(() => {
      window.opened = 0;
      let shown = false;
      new MutationObserver(() => {
        const now = document.querySelector('[role="dialog"]') !== null;
        if (now && !shown) window.opened += 1;
        shown = now;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await holdKey('?', 500);
    await arrangeShortcuts.waitFor({ timeout: SAFETY_MS });
    const opened = await page.evaluate(() => window.opened);
    check(opened === 1 && (await arrangeShortcuts.isVisible()), `a held ? opens the shortcuts once and leaves them open (opened ${opened} times)`);
    await page.keyboard.press('Delete');
    await page.waitForTimeout(300);
    check((await lanes.locator('[data-lane-id]').count()) === laneCount, 'Delete with the shortcuts open leaves the lane behind them');
    await page.keyboard.press('Escape');
    await arrangeShortcuts.waitFor({ state: 'detached', timeout: SAFETY_MS });
    // The Enter that ends an input method's composition chooses its characters: the name stays open for more.
    await selectLane(lanes.locator('[data-lane-id]', { hasText: heldLane }).first());
    await page.keyboard.press('r');
    await nameBox.waitFor({ timeout: SAFETY_MS });
    await page.keyboard.press('Control+a');
    await cdp.send('Input.imeSetComposition', { text: 'どらむ', selectionStart: 3, selectionEnd: 3 });
    await cdp.send('Input.imeSetComposition', { text: 'ドラム', selectionStart: 3, selectionEnd: 3 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
    await page.waitForTimeout(300);
    check((await nameBox.count()) === 1, 'the Enter that ends a composition leaves the lane name open');
    // The composition chosen, Escape takes the name back.
    await cdp.send('Input.insertText', { text: 'ドラム' });
    await cdp.detach();
    await page.keyboard.press('Escape');
    await nameBox.waitFor({ state: 'detached', timeout: SAFETY_MS });
    check((await lanes.locator('[aria-selected="true"] .lane-title').textContent()) === heldLane, 'Escape after it leaves the lane its name');
    await shot(page, 'arrange');
    // The facts confirmed on Check read as confirmed, and the drag note stands once above the groups.
    const arrangeFacts = await page.locator('.arrange-facts').textContent();
    check(arrangeFacts.includes('120 BPM') && arrangeFacts.includes('A minor') && !arrangeFacts.includes('estimate') && !arrangeFacts.includes('likely'), `Arrange shows the confirmed tempo and key (${arrangeFacts})`);
    check((await page.locator('.drag-off').count()) === 1 && (await lanes.locator('.drag-off').count()) === 0, 'the drag note is said once, above the groups');
    // Every lane's duration and star sit in the same column, whether or not the lane carries a badge.
    const laneRows = lanes.locator('[data-lane-id]');
    for (const part of ['.lane-duration', '.favourite-star']) {
      const edges = await leftEdges(laneRows.locator(part));
      check(edges.length === (await laneRows.count()) && new Set(edges).size === 1, `each lane's ${part.slice(1)} starts at the same place (${edges.join(', ')})`);
    }
    const badgeEdges = await leftEdges(laneRows.locator('.lane-badge'));
    check(new Set(badgeEdges).size === 1, `the badge column is in line on every lane (${badgeEdges.join(', ')}; ${await laneRows.locator('.lane-badge .badge').count()} with a badge)`);
    await shotBothThemes(page, 'arrange');

    // 5. Deliver: a REAPER session planned, bounced, found on disk, then undone.
    await page.getByRole('button', { name: 'Continue to Deliver' }).click();
    const deliver = page.locator('[data-screen-body="deliver"]');
    await deliver.waitFor({ timeout: SAFETY_MS });
    // The chosen mode keeps its colours under the pointer.
    const chosenMode = deliver.locator('.deliver-modes [aria-checked="true"]');
    const colours = () => chosenMode.evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).color].join(' / '));
    const restingColours = await colours();
    await chosenMode.hover();
    check((await colours()) === restingColours, `the chosen mode reads the same under the pointer (${restingColours})`);
    await page.mouse.move(0, 0);
    // A connection test that Pro Tools never answers would wait minutes: its Stop ends it at once.
    await deliver.getByRole('radiogroup', { name: 'DAW' }).getByRole('radio', { name: /^Pro Tools/ }).click();
    const ptTest = deliver.locator('.pt-test');
    await ptTest.getByRole('button', { name: 'Test Pro Tools connection' }).click();
    const ptStop = ptTest.getByRole('button', { name: 'Stop', exact: true });
    await ptStop.waitFor({ timeout: SAFETY_MS });
    check(await ptTest.getByRole('button', { name: /^Checking/ }).isDisabled(), 'the connection test shows a Stop beside its disabled Checking… button');
    const stoppedAt = Date.now();
    await ptStop.click();
    await ptTest.getByText('The connection test was stopped before Pro Tools answered.').waitFor({ timeout: 10_000 });
    check((await ptStop.count()) === 0 && (await ptTest.getByRole('button', { name: 'Test Pro Tools connection' }).isEnabled()), `the Stop ends the test in ${Date.now() - stoppedAt} ms and the test can run again`);
    await deliver.getByRole('radiogroup', { name: 'DAW' }).getByRole('radio', { name: /^REAPER/ }).click();
    const preview = deliver.getByRole('table', { name: 'Files to write' });
    await waitOrAlert(page, deliver, preview, 'Deliver plans the session');
    check((await preview.locator('tbody tr').count()) === SONG_STEMS.length + 1, 'the plan writes every kept track and the mix');
    const columns = await preview.getByRole('columnheader').allTextContents();
    check(columns.join('|') === 'No.|Track|Group|File|Length|Change', `the plan's columns are named, so a screen reader says which each cell is in (${columns.join('|')})`);
    const rhodes = preview.locator('tr').filter({ hasText: 'Rhodes' });
    check((await rhodes.locator('.chip').textContent()) === 'Synths', 'the plan puts the Rhodes under Synths, as moved on Arrange');
    const drumOrder = await preview.locator('tr td:nth-child(2)').allTextContents();
    check(drumOrder.indexOf(drumsBefore[1]) < drumOrder.indexOf(drumsBefore[0]), 'the plan keeps the order made on Arrange');
    await shot(page, 'deliver');
    // The select, the text field, the check boxes and the radio buttons are drawn in the theme's colours.
    const controls = {
      select: deliver.getByRole('combobox', { name: 'Profile' }),
      field: deliver.locator('.save-as input').first(),
      checkbox: deliver.getByRole('group', { name: 'Also bounce for' }).getByRole('checkbox').first(),
      radio: deliver.getByRole('radiogroup', { name: 'Bit depth' }).getByRole('radio').first(),
    };
    for (const theme of ['dark', 'light']) {
      await switchTheme(page, theme);
      const dark = theme === 'dark';
      for (const [name, control] of Object.entries(controls)) {
        const look = await controlLook(control);
        check(look.scheme === theme, `in the ${theme} theme the ${name}'s native parts are drawn ${theme} (${look.scheme})`);
        if (name === 'select' || name === 'field') {
          const [back, text] = [luminance(look.background), luminance(look.color)];
          check(dark ? back < 0.1 && text > 0.6 : back > 0.8 && text < 0.1, `in the ${theme} theme the ${name} has a ${theme} ground and ${dark ? 'light' : 'dark'} text (${look.background}, ${look.color})`);
        } else {
          check(look.accent !== 'auto', `the ${name} is marked in the theme's accent (${look.accent})`);
        }
      }
    }
    await shotBothThemes(page, 'deliver');
    // What the form was told is still there after a look at another screen.
    const nameField = deliver.getByRole('textbox', { name: 'Session name' });
    await nameField.fill('Harbour Session');
    await step(page, 'check').click();
    await page.locator('[data-screen-body="check"]').waitFor({ timeout: SAFETY_MS });
    await step(page, 'deliver').click();
    await nameField.waitFor({ timeout: SAFETY_MS });
    check((await nameField.inputValue()) === 'Harbour Session', `the session name typed is kept across a look at Check (${await nameField.inputValue()})`);
    const bounceButton = deliver.getByRole('button', { name: 'Bounce session', exact: true });
    await page.waitForFunction(() => [...document.querySelectorAll('button.primary')].some((b) => b.textContent === 'Bounce session' && !b.disabled), null, { timeout: SAFETY_MS });
    await bounceButton.click();
    // Deliver left while the bounce runs, and come back to: the bounce goes on showing there, and its result too.
    await step(page, 'arrange').click();
    await page.locator('[data-screen-body="arrange"]').waitFor({ timeout: SAFETY_MS });
    await step(page, 'deliver').click();
    const ready = deliver.getByRole('heading', { name: 'Session ready' });
    await waitOrAlert(page, deliver, ready, 'the bounce ends with its session');
    // The result is told to a screen reader through the page's live region.
    const told = await comesTrue(page, () => document.getElementById('announcer')?.textContent?.startsWith('Session ready. '));
    check(told, `the finished bounce is announced (${await page.evaluate(() => document.getElementById('announcer')?.textContent)})`);
    const outDir = await deliver.locator('.bounce-result .path').first().textContent();
    check(path.dirname(outDir) === work, `the session folder is beside the stems (${outDir})`);
    const rpp = existsSync(outDir) ? readdirSync(outDir).filter((name) => name.endsWith('.RPP') || name.endsWith('.rpp')) : [];
    check(rpp.length === 1, `the session folder holds its .RPP (${rpp.join(', ')})`);
    check(readFileSync(path.join(outDir, rpp[0]), 'utf8').startsWith('<REAPER_PROJECT'), 'the .RPP is a REAPER project');
    await deliver.getByRole('button', { name: 'Undo bounce' }).click();
    // A double-click on Remove bounce removes it once, and says nothing of a second removal.
    const undoCalls = [];
    const countUndo = (request) => {
      if (request.url().includes('/invoke/undo_build')) undoCalls.push(request.url());
    };
    page.on('request', countUndo);
    await deliver.getByRole('button', { name: 'Remove bounce' }).dblclick();
    await deliver.getByText(/^Bounce removed\./).waitFor({ timeout: SAFETY_MS });
    page.off('request', countUndo);
    check(undoCalls.length === 1, `a double-click on Remove bounce sends one removal (${undoCalls.length})`);
    check((await deliver.locator('[role="alert"], .error-text').count()) === 0, `no failure is shown beside the removal (${await deliver.locator('[role="alert"], .error-text').allTextContents()})`);
    // The removal line takes the focus its confirm button left with it, and says itself.
    const removedTold = await comesTrue(page, () => document.activeElement?.textContent?.startsWith('Bounce removed.') === true && document.getElementById('announcer')?.textContent?.startsWith('Bounce removed.') === true);
    check(removedTold, `the bounce's removal is said and its line has the focus (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    check(!existsSync(outDir), 'undoing the bounce removes the session folder');

    // 6. Send stems once: the delivery folder with its info sheet.
    await deliver.getByRole('radiogroup', { name: 'How to deliver' }).getByRole('radio', { name: 'Send stems' }).click();
    await deliver.getByRole('heading', { name: 'Send stems' }).waitFor({ timeout: SAFETY_MS });
    const stemsTable = deliver.getByRole('table', { name: 'Stems to write' });
    await waitOrAlert(page, deliver, stemsTable, 'Send stems plans the stems');
    await shot(page, 'send-stems');
    const sendButton = deliver.locator('.send-stems .button-row').getByRole('button', { name: 'Send stems', exact: true });
    await page.waitForFunction(() => [...document.querySelectorAll('.send-stems button.primary')].some((b) => !b.disabled), null, { timeout: SAFETY_MS });
    const heard = await hearAnnouncer(page);
    await sendButton.click();
    // Another way to deliver looked at while the stems are written, and Send stems come back to: they go on showing.
    await deliver.getByRole('radiogroup', { name: 'How to deliver' }).getByRole('radio', { name: 'DAW session bounce' }).click();
    await deliver.getByRole('heading', { name: 'DAW session bounce' }).waitFor({ timeout: SAFETY_MS });
    await deliver.getByRole('radiogroup', { name: 'How to deliver' }).getByRole('radio', { name: 'Send stems' }).click();
    const stemsReady = deliver.getByRole('heading', { name: 'Stems ready to send' });
    await waitOrAlert(page, deliver, stemsReady, 'the stems are written');
    // The stems are said once, whether they were written before the look away or after it; the bounce's removal,
    // said when it was done, isn't said again by the look at its screen.
    await comesTrue(page, () => window.heardSaid.some((text) => text.startsWith('Stems ready to send. ')));
    const saidMeanwhile = await heard();
    check(saidMeanwhile.filter((text) => text.startsWith('Stems ready to send. ')).length === 1, `the written stems are announced once (${saidMeanwhile.join(' | ')})`);
    check(!saidMeanwhile.some((text) => text.startsWith('Bounce removed.')), `a look at the bounce doesn't say its removal again (${saidMeanwhile.join(' | ')})`);
    // A zip is made by default; it is shown, and the folder it was made from stays beside it.
    const shown = await deliver.locator('.stems-result .path').textContent();
    check(shown.endsWith('.zip') && existsSync(shown), `the zip of the stems is on disk (${shown})`);
    const stemsDir = shown.slice(0, -'.zip'.length);
    check(existsSync(stemsDir) && path.dirname(stemsDir) === work, `the stems folder is beside the stems (${stemsDir})`);
    const sheet = path.join(stemsDir, 'Info sheet.txt');
    check(existsSync(sheet), 'the stems folder holds "Info sheet.txt"');
    const sheetText = readFileSync(sheet, 'utf8');
    check(/120/.test(sheetText) && /A minor/.test(sheetText), 'the info sheet carries the confirmed tempo and key');
    check(filesUnder(stemsDir).filter((name) => name.endsWith('.wav')).length > 0, 'the stems folder holds WAV stems');
    // Undone from the keyboard: the removal's line takes the focus its confirm button left with it, and says itself.
    await deliver.locator('.stems-result').getByRole('button', { name: 'Undo', exact: true }).press('Enter');
    // The question takes the focus as it appears, and a keyboard goes on from it to the button, as a user's would; a
    // press on the button before then would lose its focus to the question on a slow machine.
    await page.waitForFunction(() => document.activeElement?.closest('.confirm') !== null, null, { timeout: SAFETY_MS });
    await deliver.getByRole('button', { name: 'Remove stems' }).press('Enter');
    const stemsGone = await deliver
      .getByText('Stems removed. Nothing else was touched.')
      .waitFor({ timeout: SAFETY_MS })
      .then(() => true, () => false);
    check(stemsGone, `the stems are removed (the screen reads "${((await deliver.textContent()) ?? '').slice(0, 500)}", banner "${await errorBanner(page)}")`);
    const stemsRemovedTold = await comesTrue(page, () => document.activeElement?.textContent === 'Stems removed. Nothing else was touched.' && document.getElementById('announcer')?.textContent === 'Stems removed. Nothing else was touched.');
    check(stemsRemovedTold, `the stems' removal is said and its line has the focus (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    check(!existsSync(stemsDir), 'undoing the stems removes their folder');

    // Convert: its own screen, on the open folder.
    await page.getByRole('navigation', { name: 'Main' }).locator('[data-nav="convert"]').click();
    const convert = page.locator('[data-screen-body="convert"]');
    await convert.waitFor({ timeout: SAFETY_MS });
    const convertButton = convert.getByRole('button', { name: /^Convert \d+ files?$/ });
    await waitOrAlert(page, convert, convertButton, 'Convert plans the folder');
    await shot(page, 'convert');
    await convertButton.click();
    await page.getByRole('navigation', { name: 'Main' }).locator('[data-nav="library"]').click();
    await page.locator('[data-screen-body="library"]').waitFor({ timeout: SAFETY_MS });
    await page.getByRole('navigation', { name: 'Main' }).locator('[data-nav="convert"]').click();
    const converted = convert.getByRole('heading', { name: 'Converted' });
    await waitOrAlert(page, convert, converted, 'the conversion ends');
    const convertDir = await convert.locator('.convert-done .path').textContent();
    check(existsSync(convertDir) && path.dirname(convertDir) === work, `the converted folder is beside the stems (${convertDir})`);
    check(filesUnder(convertDir).includes(path.join('Keys', 'Rhodes.wav')), 'the converted folder keeps the subfolders and names');
    const vocal = path.join(convertDir, 'Lead Vox.wav');
    const format = ['-r', '-b'].map((flag) => spawnSync('soxi', [flag, vocal], { encoding: 'utf8' }).stdout.trim());
    check(format.join(' ') === '48000 24', `the 44.1 kHz 16-bit vocal is converted to 48 kHz 24-bit (${format.join(' ')})`);
    check(existsSync(path.join(song, 'Lead Vox.wav')) && spawnSync('soxi', ['-r', path.join(song, 'Lead Vox.wav')], { encoding: 'utf8' }).stdout.trim() === '44100', 'the original vocal is untouched');
    // Converting again from the keyboard: Stop holds the focus the disabled form leaves while it runs, and the
    // result's heading takes it at the end and is said.
    await convert.getByRole('button', { name: 'Convert again' }).click();
    await waitOrAlert(page, convert, convertButton, 'Convert plans the folder again');
    await convertButton.focus();
    await page.keyboard.press('Enter');
    const again = await resultTold(page, 'Converted', 'Converted. ', SAFETY_MS);
    check(again.focused, `the second conversion's result takes the focus (${again.held})`);
    check(again.told, `the second conversion's result is said (${await page.evaluate(() => document.getElementById('announcer')?.textContent)})`);

    // 7. Tidy: a second folder renamed in place from the Tidy panel, then put back from the page.
    const other = makeFolder(work, OTHER, OTHER_STEMS);
    const before = filesUnder(other);
    await openFolder(page, other);
    await step(page, 'deliver').click();
    await deliver.waitFor({ timeout: SAFETY_MS });
    await deliver.getByRole('radiogroup', { name: 'How to deliver' }).getByRole('radio', { name: 'Tidy folder in place' }).click();
    await deliver.getByRole('heading', { name: 'Tidy folder in place' }).waitFor({ timeout: SAFETY_MS });
    const moves = deliver.getByRole('table', { name: 'Files to rename' });
    await waitOrAlert(page, deliver, moves, 'Tidy plans the renames');
    const planned = await moves.locator('tbody tr').evaluateAll((rows) =>
      rows.map((row) => ({ from: row.cells[0].textContent, to: row.cells[1].textContent.replace(/^→ /, '') })),
    );
    check(planned.length === OTHER_STEMS.length, `Tidy plans a rename for every file (${planned.map((move) => `${move.from} → ${move.to}`).join('; ')})`);
    await shot(page, 'tidy');
    await deliver.getByRole('button', { name: 'Tidy folder', exact: true }).click();
    await deliver.getByRole('button', { name: 'Tidy now' }).click();
    const tidied = deliver.getByRole('heading', { name: 'Folder tidied' });
    await waitOrAlert(page, deliver, tidied, 'the folder is tidied');
    const after = filesUnder(other);
    check(
      planned.every((move) => after.includes(move.to) && !after.includes(move.from)),
      `every planned file moved on disk (${after.join(', ')})`,
    );
    check(!(await deliver.locator('.tidy-done').textContent()).includes('0 files'), 'the panel counts the files moved');
    await deliver.getByRole('button', { name: 'Undo tidy' }).click();
    await deliver.getByRole('button', { name: 'Put files back' }).click();
    await deliver.getByText(/^Put back \d+ files?\. The folder is as it was\.$/).waitFor({ timeout: SAFETY_MS });
    const restored = filesUnder(other).filter((name) => !name.startsWith('.'));
    check(before.every((name) => restored.includes(name)) && planned.every((move) => !restored.includes(move.to)), `undo puts every file back (${restored.join(', ')})`);

    check((await errorBanner(page)) === null, 'no error banner at the end');
    check(pageErrors.length === 0, `the page raised no errors (${pageErrors.join('; ')})`);
    check(consoleErrors.length === 0, `nothing was logged as an error (${consoleErrors.join('; ')})`);
    console.log(`the workflow took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    await finish(browser, child, home);
    proTools.close();
  }
}

main(run, shots, WHOLE_RUN_MS);
