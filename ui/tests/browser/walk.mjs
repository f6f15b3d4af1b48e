// A whole job walked as a mix engineer would, in a real browser against the real program in serve mode, at
// 1024×700 in the light theme and at 1360×860 in the dark one: Prepare a song folder made with sox (ten stems of
// 20 s, two mixes, a clipped master, the vocal at 44.1 kHz among 48 kHz files), Scan, Clean, Check, Arrange,
// Deliver (a REAPER bounce, then its report opened), Delivery checks on a delivery of two tracks, and Make it
// pass. All along: no page error and nothing logged as an error, no answer of the program saying a command is
// not found, each control the walk uses changes the page or says a word, and every file name on Scan and Clean
// is readable. A screenshot of every step is kept as walk-<size>-<step>.png, and no step runs wider than the window.
//
//   node walk.mjs --program PATH/vorn-audio --out DIR [--size 1024|1360]
//
// --size walks at that one window size only, so that the two sizes can run side by side; without it the walk goes
// through both, one after the other.
// Files and folders the program hands to the desktop land in a small opener the run installs in the program's
// own home, which writes down what it was given; so "Open report" is checked to reach the desktop with the
// report, and nothing opens on the machine running the test.

import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { answerDialog, makeDelivery, runCheck } from './delivery_steps.mjs';
import { argument, check, errorBanner, finish, launchBrowser, main, openPage, skipWelcome, startProgram, switchTheme, textIfShown, waitOrAlert } from './harness.mjs';

const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 600_000;
// How long a click may take to change the page before the control counts as dead.
const CHANGE_MS = 5_000;
// A name cell narrower than this no longer shows a name.
const MIN_NAME_PX = 120;

const program = argument('--program');
const shots = argument('--out');

const EVERY_SIZE = [
  { name: '1024', width: 1024, height: 700, theme: 'light' },
  { name: '1360', width: 1360, height: 860, theme: 'dark' },
];
const sizeAt = process.argv.indexOf('--size');
const SIZES = sizeAt === -1 ? EVERY_SIZE : EVERY_SIZE.filter((size) => size.name === process.argv[sizeAt + 1]);
if (SIZES.length === 0) throw new Error(`--size is one of ${EVERY_SIZE.map((size) => size.name).join(', ')}`);

const AT_48K = ['-r', '48000', '-b', '24', '-c', '2'];
const SECONDS = '20';
// The song's stems: 48 kHz 24-bit but the lead vocal, at 44.1 kHz. The mixes are the stereo 48 kHz stems summed;
// the master is the same sum pushed into clipping.
const STEMS = [
  { file: '01 Kick.wav', sox: AT_48K, synth: [SECONDS, 'sine', '55', 'tremolo', '2', '90', 'vol', '0.5'] },
  { file: '02 Snare.wav', sox: AT_48K, synth: [SECONDS, 'pinknoise', 'tremolo', '1', '100', 'vol', '0.15'] },
  { file: '03 Hats.wav', sox: AT_48K, synth: [SECONDS, 'whitenoise', 'highpass', '7000', 'tremolo', '4', '100', 'vol', '0.1'] },
  { file: 'Bass DI.wav', sox: ['-r', '48000', '-b', '24', '-c', '1'], synth: [SECONDS, 'sine', '41.2', 'vol', '0.4'] },
  { file: 'Bass Amp.wav', sox: AT_48K, synth: [SECONDS, 'square', '82.4', 'lowpass', '400', 'vol', '0.2'] },
  { file: 'Gtr Rhythm.wav', sox: AT_48K, synth: [SECONDS, 'square', '196', 'lowpass', '2000', 'vol', '0.15'] },
  { file: 'Keys/Rhodes.wav', sox: AT_48K, synth: [SECONDS, 'sine', '261.6', 'sine', '329.6', 'vol', '0.2'] },
  { file: 'Pad Strings.wav', sox: AT_48K, synth: [SECONDS, 'sawtooth', '220', 'lowpass', '1200', 'vol', '0.1'] },
  { file: 'Lead Vox.wav', sox: ['-r', '44100', '-b', '24', '-c', '2'], synth: [SECONDS, 'sine', '440', 'tremolo', '5', '40', 'vol', '0.3'] },
  { file: 'Backing Vox.wav', sox: AT_48K, synth: [SECONDS, 'sine', '659.3', 'tremolo', '5', '40', 'vol', '0.2'] },
];
const MIXES = ['Mix_v2_FINAL.wav', 'Mix_v3.wav'];
const MASTER = 'Night Drive Master.wav';

// The delivery: two tracks, each a full mix, an instrumental and stems of one length. Only the first track's full
// mix is at 44.1 kHz 16-bit, which the first example spec refuses and a fixed copy can convert.
const DELIVERY_TRACKS = ['Harbour Lights', 'Night Drive'];
const DELIVERY_FILES = DELIVERY_TRACKS.flatMap((track, at) => [
  { file: `${track} Full Mix.wav`, sox: at === 0 ? ['-r', '44100', '-b', '16', '-c', '2'] : AT_48K, synth: ['4', 'sine', `${220 + at * 55}`, 'vol', '0.3'] },
  { file: `${track} Instrumental.wav`, sox: AT_48K, synth: ['4', 'sine', `${330 + at * 55}`, 'vol', '0.3'] },
  { file: `Stems/${track} Bass.wav`, sox: AT_48K, synth: ['4', 'sine', `${110 + at * 10}`, 'vol', '0.3'] },
  { file: `Stems/${track} Keys.wav`, sox: AT_48K, synth: ['4', 'sine', `${440 + at * 20}`, 'vol', '0.3'] },
]);

// What the walk finds wrong without being stopped by it: the walk goes on to the end, so that one run shows every
// fault on its way, and the run fails at the end with all of them.
const faults = [];
function expect(condition, what) {
  if (condition) return check(true, what);
  faults.push(what);
  console.log(`not ok - ${what}`);
}

function sox(args, what) {
  const made = spawnSync('sox', args, { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`sox could not make ${what}: ${made.stderr}`);
}

function makeSong(parent, name) {
  const folder = makeDelivery(parent, name, STEMS);
  const stereo48 = STEMS.filter((stem) => stem.sox === AT_48K).map((stem) => path.join(folder, stem.file));
  sox(['-m', ...stereo48, path.join(folder, MIXES[0])], MIXES[0]);
  sox(['-m', ...stereo48, path.join(folder, MIXES[1]), 'vol', '0.9'], MIXES[1]);
  // Pushed 12 dB past full scale: sox warns that it clipped, and the master is clipped.
  sox(['-m', ...stereo48, path.join(folder, MASTER), 'gain', '12'], MASTER);
  return folder;
}

// An application the desktop picks for documents and folders in the program's home: it writes each path it is
// given to `log`.
function installOpener(home, log) {
  const script = path.join(home, 'opener.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const apps = path.join(home, 'data', 'applications');
  mkdirSync(apps, { recursive: true });
  const types = ['application/pdf', 'text/html', 'text/plain', 'text/csv', 'inode/directory'];
  writeFileSync(
    path.join(apps, 'walk-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Walk opener\nExec=${script} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`,
  );
  mkdirSync(path.join(home, 'config'), { recursive: true });
  writeFileSync(path.join(home, 'config', 'mimeapps.list'), `[Default Applications]\n${types.map((type) => `${type}=walk-opener.desktop`).join('\n')}\n`);
}

function opened(log) {
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((line) => line !== '') : [];
}

// The paths handed to the desktop after the first `before`, once one has come or a few seconds have passed.
async function handedOver(page, log, before) {
  for (let waited = 0; waited < CHANGE_MS && opened(log).length <= before; waited += 100) await page.waitForTimeout(100);
  return opened(log).slice(before);
}

// Everything the walk listens to on one page: errors raised and logged, and each answer of the program that
// names a command it doesn't know.
function listen(page) {
  const heard = { pageErrors: [], consoleErrors: [], missing: [], calling: 0 };
  page.on('pageerror', (error) => heard.pageErrors.push(error.message));
  // The calls still unanswered: the event stream of serve mode never ends, so the network is never idle, but the
  // calls a click makes are.
  const isCall = (request) => /\/invoke\//.test(request.url());
  page.on('request', (request) => isCall(request) && (heard.calling += 1));
  for (const ended of ['requestfinished', 'requestfailed']) page.on(ended, (request) => isCall(request) && (heard.calling -= 1));
  page.on('console', (message) => {
    if (message.type() === 'error') heard.consoleErrors.push(`${message.text()} at ${message.location().url}`);
  });
  page.on('response', async (response) => {
    const name = /\/invoke\/([^/?]+)/.exec(response.url())?.[1];
    if (name === undefined) return;
    const answer = await response.json().catch(() => null);
    if (answer?.ok === false && JSON.stringify(answer.error).includes('not found')) heard.missing.push(`${decodeURIComponent(name)}: ${JSON.stringify(answer.error)}`);
  });
  return heard;
}

// Counts every change to the page's document, so a click can be seen to have done something.
function countChanges() {
  window.walkChanges = 0;
  const start = () => new MutationObserver((records) => (window.walkChanges += records.length)).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
  if (document.documentElement) start();
  else document.addEventListener('DOMContentLoaded', start);
}

// Waits, a second at most, until the calls the page made have been answered and none follows for a moment (an
// answer often makes the page call again).
async function callsAnswered(heard) {
  const quietMs = 150;
  let quiet = 0;
  for (let waited = 0; waited < 1_000 && quiet < quietMs; waited += 25) {
    await new Promise((resolve) => setTimeout(resolve, 25));
    quiet = heard.calling === 0 ? quiet + 25 : 0;
  }
}

// Clicks `control` as a user would and fails when the page doesn't change within a few seconds, or when the
// program answers that a command the click called is not found.
async function press(page, heard, control, what) {
  await control.waitFor({ timeout: SAFETY_MS });
  check(await control.isEnabled(), `${what} can be clicked`);
  const [before, missingBefore] = [await page.evaluate(() => window.walkChanges), heard.missing.length];
  await control.click();
  const changed = await page.waitForFunction((count) => window.walkChanges > count, before, { timeout: CHANGE_MS }).then(
    () => true,
    () => false,
  );
  check(changed, `${what} changes the page`);
  await callsAnswered(heard);
  expect(heard.missing.length === missingBefore, `the program knows every command the page called around ${what} (${heard.missing.slice(missingBefore).join('; ')})`);
}

// Every name cell matched by `cells`: not empty, and either drawn whole or, where the name is longer than the
// cell, at least MIN_NAME_PX wide, cut with an ellipsis and whole in its title. Answers the names that fail, with why.
function unreadableNames(cells, minimum) {
  return cells.evaluateAll(
    (elements, least) =>
      elements.flatMap((element) => {
        // A name in a folded part of the screen isn't drawn at all; a name squeezed to nothing still is.
        if (element.getClientRects().length === 0) return [];
        const text = element.textContent ?? '';
        const width = element.getBoundingClientRect().width;
        const style = getComputedStyle(element);
        if (text.trim() === '') return ['(an empty name)'];
        if (width > 0 && element.scrollWidth <= element.clientWidth) return [];
        if (width < least) return [`${text} is cut to ${Math.round(width)} px`];
        if (!(style.textOverflow === 'ellipsis' && element.getAttribute('title') === text)) return [`${text} is cut without an ellipsis and a title`];
        return [];
      }),
    minimum,
  );
}

// The Scan list draws only the rows near its view: it is scrolled through, and each row's name read where drawn.
async function scanNames(page) {
  const list = page.locator('.file-list');
  const seen = new Map();
  await list.evaluate((element) => element.scrollTo(0, 0));
  for (let pass = 0; pass < 20; pass += 1) {
    for (const row of await list.locator('[data-file]').all()) {
      const name = await row.getAttribute('data-file');
      if (!seen.has(name)) seen.set(name, await unreadableNames(row.locator('.file-title'), MIN_NAME_PX));
    }
    const atEnd = await list.evaluate((element) => {
      const end = element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
      element.scrollBy(0, element.clientHeight * 0.8);
      return end;
    });
    if (atEnd) break;
    await page.waitForTimeout(100);
  }
  await list.evaluate((element) => element.scrollTo(0, 0));
  return seen;
}

async function walk(browser, url, size, work, log) {
  const songFolder = makeSong(work, `Night Drive ${size.name}`);
  const delivery = makeDelivery(work, `Album delivery ${size.name}`, DELIVERY_FILES);
  const { page } = await openPage(browser, url);
  const heard = listen(page);
  await page.addInitScript(countChanges);
  await page.setViewportSize({ width: size.width, height: size.height });
  await page.reload();
  await skipWelcome(page, SAFETY_MS);
  await switchTheme(page, size.theme, SAFETY_MS);
  const at = `at ${size.width}×${size.height}`;
  // Each step's screenshot, and the step's screen held to the window's width: nothing in it runs off to the right.
  const shot = async (name) => {
    await page.screenshot({ path: path.join(shots, `walk-${size.name}-${name}.png`), fullPage: false });
    const wide = await page.locator('#screen').evaluate((screen) => ({ content: screen.scrollWidth, shown: screen.clientWidth }));
    expect(wide.content <= wide.shown, `the ${name} step fits the window's width ${at} (${wide.content} px drawn in ${wide.shown} px)`);
  };

  // Prepare: the job first, then the folder through the path box.
  await press(page, heard, page.getByRole('navigation', { name: 'Main' }).locator('[data-nav="prepare"]'), `Prepare a folder ${at}`);
  await page.getByRole('heading', { name: 'What is the folder for?' }).waitFor({ timeout: SAFETY_MS });
  await shot('prepare');
  await press(page, heard, page.getByRole('group', { name: 'Jobs' }).getByRole('button', { name: /^Build a DAW session/ }), `the job "Build a DAW session" ${at}`);
  await answerDialog(page, 'Choose a folder of stems', songFolder, 'Open', SAFETY_MS);

  // Scan: every file read; the mixes and the master taken for mixes.
  await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS * 2 });
  await page.locator('.review-note').waitFor({ timeout: SAFETY_MS });
  const files = page.getByRole('listbox', { name: 'Files found' });
  const everyFile = [...STEMS.map((stem) => stem.file), ...MIXES, MASTER];
  const names = await scanNames(page);
  check(everyFile.every((file) => names.has(path.basename(file)) || names.has(file)), `Scan lists every file ${at} (${[...names.keys()].join(', ')})`);
  const badNames = [...names.values()].flat();
  expect(badNames.length === 0, `every name on Scan is readable ${at} (${badNames.join('; ')})`);
  for (const mix of [...MIXES, MASTER]) {
    const chip = (await files.locator(`[data-file="${mix}"] .chip`).textContent()) ?? '';
    expect(chip === 'Reference or Mix', `${mix} is taken for a mix ${at} (${chip})`);
  }
  await press(page, heard, files.locator('[data-file="Lead Vox.wav"]'), `a row of Scan ${at}`);
  await page.locator('.details-head .file-path').waitFor({ timeout: SAFETY_MS });
  await shot('scan');
  // The listening models answer after the names: what they hear must not take a mix for an instrument.
  for (const mix of [...MIXES, MASTER]) {
    const chip = (await files.locator(`[data-file="${mix}"] .chip`).textContent()) ?? '';
    expect(chip === 'Reference or Mix', `${mix} is still taken for a mix once Scan has heard it ${at} (${chip})`);
  }

  // Clean: every stem's name readable in its cards.
  await press(page, heard, page.getByRole('button', { name: 'Continue to Clean' }), `Continue to Clean ${at}`);
  const clean = page.locator('[data-screen-body="clean"]');
  await clean.waitFor({ timeout: SAFETY_MS });
  const cleanNames = clean.locator('.clean-row .file-title-text');
  await clean.getByRole('heading', { name: 'Every stem' }).waitFor({ timeout: SAFETY_MS });
  const shownInClean = new Set(await cleanNames.allTextContents());
  check(STEMS.every((stem) => shownInClean.has(path.basename(stem.file))), `Clean lists every stem ${at} (${[...shownInClean].join(', ')})`);
  for (const mix of [...MIXES, MASTER]) {
    const row = clean.locator('.clean-row').filter({ has: page.locator('.file-title-text', { hasText: mix }) }).last();
    const chip = (await row.locator('.chip').textContent().catch(() => null)) ?? '';
    expect(chip === 'Reference or Mix', `Clean lists ${mix} as a mix ${at} (${chip})`);
  }
  const badClean = await unreadableNames(cleanNames, MIN_NAME_PX);
  expect(badClean.length === 0, `every name on Clean is readable ${at} (${badClean.join('; ')})`);
  await shot('clean');

  // Check: the one file at 44.1 kHz is offered a conversion, which opens Convert on it; then back to Check.
  await press(page, heard, clean.getByRole('button', { name: /^Continue/ }).first(), `Continue from Clean ${at}`);
  const checkScreen = page.locator('[data-screen-body="check"]');
  await checkScreen.waitFor({ timeout: SAFETY_MS });
  const rate = checkScreen.locator('[data-fact="Sample rate"]');
  check(((await rate.locator('.fact-value').textContent()) ?? '').startsWith('48'), `Check reads the folder's rate as 48 kHz ${at}`);
  await shot('check');
  await press(page, heard, rate.getByRole('button', { name: 'Convert the 1 other to 48 kHz' }), `Convert the 1 other to 48 kHz ${at}`);
  const convert = page.locator('[data-screen-body="convert"]');
  await waitOrAlert(page, convert, convert.getByRole('button', { name: 'Convert 1 file', exact: true }), `Convert plans the one file at 44.1 kHz ${at}`, SAFETY_MS);
  await shot('check-convert');
  // "Prepare a folder" goes back to the step the walk left.
  await press(page, heard, page.getByRole('navigation', { name: 'Main' }).locator('[data-nav="prepare"]'), `Prepare a folder from Convert ${at}`);
  await checkScreen.waitFor({ timeout: SAFETY_MS });

  // Arrange.
  await press(page, heard, checkScreen.getByRole('button', { name: 'Continue to Arrange' }), `Continue to Arrange ${at}`);
  const lanes = page.getByRole('listbox', { name: 'Tracks' });
  await lanes.locator('[data-lane-id]').first().waitFor({ timeout: SAFETY_MS });
  await shot('arrange');

  // Deliver: a REAPER session bounced, its report opened on the desktop.
  await press(page, heard, page.getByRole('button', { name: 'Continue to Deliver' }), `Continue to Deliver ${at}`);
  const deliver = page.locator('[data-screen-body="deliver"]');
  await deliver.waitFor({ timeout: SAFETY_MS });
  await press(page, heard, deliver.getByRole('radiogroup', { name: 'DAW' }).getByRole('radio', { name: /^REAPER/ }), `the REAPER choice ${at}`);
  await waitOrAlert(page, deliver, deliver.getByRole('table', { name: 'Files to write' }), `Deliver plans the session ${at}`, SAFETY_MS);
  await shot('deliver');
  const bounce = deliver.getByRole('button', { name: 'Bounce session', exact: true });
  await page.waitForFunction(() => [...document.querySelectorAll('button.primary')].some((b) => b.textContent === 'Bounce session' && !b.disabled), null, { timeout: SAFETY_MS });
  await press(page, heard, bounce, `Bounce session ${at}`);
  const result = deliver.locator('.bounce-result');
  await waitOrAlert(page, deliver, deliver.getByRole('heading', { name: 'Session ready' }), `the bounce ends with its session ${at}`, SAFETY_MS * 2);
  const outDir = (await result.locator('.path').first().textContent()) ?? '';
  check(existsSync(outDir), `the session folder is on disk ${at} (${outDir})`);
  await shot('bounce');
  const openedBefore = opened(log).length;
  await result.getByRole('button', { name: 'Open report', exact: true }).click();
  const reached = await page
    .waitForFunction(() => document.querySelector('.bounce-result .error-text') !== null, null, { timeout: CHANGE_MS })
    .then(
      () => false,
      () => true,
    );
  const refusal = await textIfShown(result.locator('.error-text'));
  const handed = await handedOver(page, log, openedBefore);
  expect(reached && refusal === null, `Open report is not refused ${at} (the page says "${refusal}")`);
  expect(handed.length === 1 && /\.(pdf|html?)$/i.test(handed[0]) && existsSync(handed[0]), `Open report hands the bounce's report to the desktop ${at} (${handed.join(', ')})`);
  await shot('bounce-report');
  const revealedBefore = opened(log).length;
  await result.locator('.button-row').first().getByRole('button', { name: /^Show in / }).click();
  const revealed = await handedOver(page, log, revealedBefore);
  const revealRefusal = await textIfShown(result.locator('.error-text'));
  expect(revealRefusal === null && revealed.length === 1 && revealed[0].startsWith(outDir), `"Show in …" shows the session on the desktop ${at} (${revealed.join(', ')}; the page says "${revealRefusal}")`);

  // Whether the session opened: the answer is taken with a word, never with a missing command.
  const opinion = result.getByRole('button', { name: 'Yes, it opened correctly', exact: true });
  if ((await opinion.count()) > 0) {
    await result.getByRole('textbox', { name: 'Version' }).fill('7.0');
    await press(page, heard, opinion, `"Yes, it opened correctly" ${at}`);
    const thanks = result.getByText(/^Thanks\./);
    await Promise.race([thanks.waitFor({ timeout: SAFETY_MS }), result.locator('.error-text').waitFor({ timeout: SAFETY_MS })]).catch(() => undefined);
    expect(await thanks.isVisible(), `the answer about the session is thanked ${at} (the page says "${await textIfShown(result.locator('.error-text'))}")`);
  }

  // Delivery checks, from the bounce's own "Check a delivery".
  await press(page, heard, result.getByRole('button', { name: 'Check a delivery', exact: true }), `Check a delivery ${at}`);
  await page.getByRole('heading', { name: 'Check a delivery against a spec' }).waitFor({ timeout: SAFETY_MS });
  const card = page.getByRole('region', { name: 'Delivery spec' });
  await card.locator('.spec-lines li').first().waitFor({ timeout: SAFETY_MS });
  await press(page, heard, page.getByRole('button', { name: 'Choose the delivery folder…', exact: true }), `Choose the delivery folder… ${at}`);
  await answerDialog(page, 'Choose the delivery folder', delivery, 'Open', SAFETY_MS);
  const verdict = await runCheck(page, SAFETY_MS);
  check((await verdict.getAttribute('data-verdict')) === 'fail', `the delivery with one full mix at 44.1 kHz fails ${at}`);
  const failing = await page.locator('.rule-group[data-subject="Harbour Lights Full Mix.wav"] .rule-row').allTextContents();
  check(failing.some((row) => row.startsWith('Fail') && row.includes('Sample rate')), `the first track's full mix fails its sample rate ${at}`);
  const other = await page.locator('.rule-group[data-subject="Night Drive Full Mix.wav"] .rule-row').allTextContents();
  expect(!other.some((row) => row.startsWith('Fail')), `the second track's full mix fails nothing ${at} (${other.filter((row) => row.startsWith('Fail')).join(' | ')})`);
  await shot('delivery-check');

  // Make it pass: previewed, written, re-checked; it passes.
  const panel = page.locator('.fix-panel-slot').getByRole('region', { name: 'Make it pass', exact: true });
  await press(page, heard, panel.getByRole('button', { name: 'Make it pass…', exact: true }), `Make it pass… ${at}`);
  await press(page, heard, panel.getByRole('button', { name: 'Preview the fixed copy', exact: true }), `Preview the fixed copy ${at}`);
  await waitOrAlert(page, panel, panel.getByRole('region', { name: 'Preview of the fixed copy', exact: true }), `the fixed copy is previewed ${at}`, SAFETY_MS);
  await shot('make-it-pass-preview');
  await press(page, heard, panel.getByRole('button', { name: 'Make the fixed copy', exact: true }), `Make the fixed copy ${at}`);
  const fixed = panel.getByRole('region', { name: 'The fixed copy', exact: true });
  await waitOrAlert(page, panel, fixed, `the fixed copy is made ${at}`, SAFETY_MS);
  const said = (await fixed.locator('p').first().textContent()) ?? '';
  check(said.startsWith('The fixed copy meets the spec'), `the fixed copy of both tracks passes its re-check ${at} ("${said}")`);
  await fixed.evaluate((element) => element.scrollIntoView({ block: 'start' }));
  await shot('make-it-pass');

  expect((await errorBanner(page)) === null, `no error banner at the end ${at} ("${await errorBanner(page)}")`);
  expect(heard.pageErrors.length === 0, `the page raised no errors ${at} (${heard.pageErrors.join('; ')})`);
  expect(heard.consoleErrors.length === 0, `nothing was logged as an error ${at} (${heard.consoleErrors.join('; ')})`);
  expect(heard.missing.length === 0, `no command the walk called is missing ${at} (${heard.missing.join('; ')})`);
  await page.close();
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-walk-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const log = path.join(home, 'opened.txt');
  installOpener(home, log);
  // Only the opener above may answer for the desktop: no file manager of a session bus.
  delete process.env.DBUS_SESSION_BUS_ADDRESS;
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const url = await address;
    for (const size of SIZES) {
      const started = Date.now();
      await walk(browser, url, size, work, log);
      console.log(`the walk at ${size.width}×${size.height} took ${((Date.now() - started) / 1000).toFixed(1)} s`);
    }
    check(faults.length === 0, `the walk found nothing wrong (${faults.join('; ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
