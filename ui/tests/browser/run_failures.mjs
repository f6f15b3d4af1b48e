// When a run goes wrong, in a real browser against the real program in serve mode, on folders made with sox.
//
// 1. Convert, Send stems and Tidy each run on a folder one of whose files went after the scan: the run fails, the
//    panel plans again, and the run's sentence is still there after that plan has answered.
// 2. A job the page didn't start, as after a reload while it runs: two pages, each a session of its own as a
//    reloaded page is. One is refused a scan while the other's scan runs, then a conversion while the other
//    converts. Each refusal offers "Stop it", which ends the other page's job (that page says so, and a stopped
//    conversion keeps saying so after its next plan), and then the refused page can try again.
//
//   node run_failures.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every wait is on a condition;
// the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, errorBanner, finish, launchBrowser, main, openFolderThroughDialog, openPage, skipWelcome, startProgram, waitOrAlert } from './harness.mjs';

const SAFETY_MS = 60_000;
// A whole read of the long folder on a busy machine.
const LONG_SCAN_MS = 200_000;
const WHOLE_RUN_MS = 420_000;

const program = argument('--program');
const shots = argument('--out');

const STEMS = [
  { file: 'Kick.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'sine', '60', 'fade', '0', '2', '1.5'] },
  { file: 'Snare.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'pinknoise', 'vol', '0.3'] },
  { file: 'Bass.wav', sox: ['-r', '48000', '-b', '24', '-c', '1', 'synth', '2', 'sine', '110', 'vol', '0.5'] },
  { file: 'Lead Vox.wav', sox: ['-r', '44100', '-b', '16', '-c', '2', 'synth', '2', 'sine', '440', 'vol', '0.4'] },
  { file: 'Keys/Rhodes.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'sine', '330', 'vol', '0.4'] },
];

// The folder whose scan and conversion last long enough to be stopped from another page: one take linked under
// many names, each read and converted on its own.
const TAKES = 400;

function sox(args, what) {
  const made = spawnSync('sox', args);
  if (made.status !== 0) throw new Error(`sox could not make ${what}: ${made.stderr}`);
}

function makeSong(parent) {
  const folder = path.join(parent, 'Night Drive');
  for (const stem of STEMS) {
    mkdirSync(path.dirname(path.join(folder, stem.file)), { recursive: true });
    const at = stem.sox.indexOf('synth');
    sox(['-n', ...stem.sox.slice(0, at), path.join(folder, stem.file), ...stem.sox.slice(at)], stem.file);
  }
  return realpathSync(folder);
}

function makeTakes(parent) {
  const folder = path.join(parent, 'Long Session');
  mkdirSync(folder, { recursive: true });
  const first = path.join(folder, 'Take 001.wav');
  sox(['-n', '-r', '44100', '-b', '16', '-c', '2', first, 'synth', '8', 'sine', '220', 'vol', '0.4'], 'the take');
  for (let n = 2; n <= TAKES; n += 1) linkSync(first, path.join(folder, `Take ${String(n).padStart(3, '0')}.wav`));
  return realpathSync(folder);
}

function nav(page, id) {
  return page.getByRole('navigation', { name: 'Main' }).locator(`[data-nav="${id}"]`);
}

function step(page, id) {
  return page.getByRole('navigation', { name: 'Workflow' }).locator(`[data-step="${id}"]`);
}

async function scanned(page, folder, timeout = SAFETY_MS) {
  await nav(page, 'home').click();
  await openFolderThroughDialog(page, folder, SAFETY_MS);
  await waitOrAlert(page, page.locator('body'), page.getByText('Every file has been read.'), `${path.basename(folder)} is scanned`, timeout);
}

// Resolves with the run's answer once the panel has asked for a plan after it and that plan has been answered.
function runThenPlan(page, runCommand, planCommand) {
  return new Promise((resolve, reject) => {
    let answer = null;
    const timer = setTimeout(() => {
      page.off('response', seen);
      reject(new Error(`failed: no ${planCommand} answered after ${runCommand}`));
    }, SAFETY_MS);
    const seen = async (response) => {
      const url = new URL(response.url()).pathname;
      if (url === `/invoke/${runCommand}`) {
        answer = response.json();
        return;
      }
      if (answer === null || url !== `/invoke/${planCommand}`) return;
      page.off('response', seen);
      clearTimeout(timer);
      await response.finished();
      resolve(await answer);
    };
    page.on('response', seen);
  });
}

// Lets the page draw what its last answer changed.
function drawn(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
}

async function alertsIn(scope) {
  return (await scope.locator('[role="alert"]').allTextContents()).join(' | ');
}

// A run that fails, then the plan that follows it: the run's sentence is shown and stays.
async function failureStays(page, scope, { what, runCommand, planCommand, start }) {
  const after = runThenPlan(page, runCommand, planCommand);
  await start();
  const answer = await after;
  check(answer.ok === false && typeof answer.error === 'string', `${what}: the run fails (${JSON.stringify(answer)})`);
  await drawn(page);
  const shown = await alertsIn(scope);
  check(shown.includes(answer.error), `${what}: "${answer.error}" is still shown after the next plan answered (shown: "${shown}")`);
}

async function partOne(page, work) {
  const song = makeSong(work);
  await scanned(page, song);
  const deliver = page.locator('[data-screen-body="deliver"]');
  const mode = (name) => deliver.getByRole('radiogroup', { name: 'How to deliver' }).getByRole('radio', { name });
  // The workflow's steps first: the workflow bar is shown on them only.
  const cases = [
    {
      what: 'Send stems',
      gone: 'Kick.wav',
      runCommand: 'run_stems',
      planCommand: 'plan_stems',
      scope: deliver,
      show: async (scope) => {
        await step(page, 'deliver').click();
        await mode('Send stems').click();
        await waitOrAlert(page, scope, scope.getByRole('table', { name: 'Stems to write' }), 'Send stems plans the stems');
        const button = scope.locator('.send-stems .button-row').getByRole('button', { name: 'Send stems', exact: true });
        await page.waitForFunction(() => [...document.querySelectorAll('.send-stems button.primary')].some((b) => !b.disabled), null, { timeout: SAFETY_MS });
        return () => button.click();
      },
    },
    {
      what: 'Tidy',
      gone: 'Keys/Rhodes.wav',
      runCommand: 'run_tidy',
      planCommand: 'plan_tidy',
      scope: deliver,
      show: async (scope) => {
        await step(page, 'deliver').click();
        await mode('Tidy folder in place').click();
        await waitOrAlert(page, scope, scope.getByRole('table', { name: 'Files to rename' }), 'Tidy plans the renames');
        return async () => {
          await scope.getByRole('button', { name: 'Tidy folder', exact: true }).click();
          await scope.getByRole('button', { name: 'Tidy now' }).click();
        };
      },
    },
    {
      what: 'Convert',
      gone: 'Lead Vox.wav',
      runCommand: 'run_convert',
      planCommand: 'plan_convert',
      scope: page.locator('[data-screen-body="convert"]'),
      show: async (scope) => {
        await nav(page, 'convert').click();
        const button = scope.getByRole('button', { name: /^Convert \d+ files?$/ });
        await waitOrAlert(page, scope, button, 'Convert plans the folder');
        return () => button.click();
      },
    },
  ];
  for (const each of cases) {
    const start = await each.show(each.scope);
    rmSync(path.join(song, each.gone));
    await failureStays(page, each.scope, { ...each, start });
    await page.screenshot({ path: path.join(shots, `run-failures-${each.what.replace(' ', '-').toLowerCase()}.png`) });
  }
}

// The arguments of the next call of `command` the page sends.
function nextCall(page, command) {
  return page
    .waitForRequest((request) => new URL(request.url()).pathname === `/invoke/${command}`, { timeout: SAFETY_MS })
    .then((request) => JSON.parse(request.postData() || '{}'));
}

async function partTwo(browser, url, first, work) {
  const takes = makeTakes(work);
  const { page: second } = await openPage(browser, url);
  await skipWelcome(second, SAFETY_MS);

  // A scan the second page didn't start.
  await nav(first, 'home').click();
  await openFolderThroughDialog(first, takes, SAFETY_MS);
  await first.getByText(/^Reading files… \d+ of \d+$/).waitFor({ timeout: SAFETY_MS });
  await openFolderThroughDialog(second, takes, SAFETY_MS);
  const banner = second.locator('[data-banner="error"]');
  await banner.waitFor({ timeout: SAFETY_MS });
  check((await errorBanner(second)) === 'A scan is already running. Stop it or wait for it to finish.', `the second page is refused the scan (${await errorBanner(second)})`);
  await second.screenshot({ path: path.join(shots, 'run-failures-scan-refused.png') });
  const stopScan = nextCall(second, 'cancel_scan');
  await banner.getByRole('button', { name: 'Stop it', exact: true }).click();
  check(!('job' in (await stopScan)), 'its "Stop it" asks for a stop of whatever scan runs');
  const scanStopped = first.getByText('Scan stopped. The files read so far are below.');
  await scanStopped.waitFor({ timeout: SAFETY_MS });
  check(await scanStopped.isVisible(), 'the first page’s scan stops');
  await banner.waitFor({ state: 'detached', timeout: SAFETY_MS });
  const notice = await second.locator('[data-banner="notice"] .banner-text').textContent();
  check(notice === 'The scan that was running is stopping. Open the folder again to scan it.', `the refusal gives way to what to do next ("${notice}")`);
  await scanned(second, takes, LONG_SCAN_MS);
  check((await errorBanner(second)) === null, 'the second page then scans the folder');

  // A conversion the first page didn't start.
  await scanned(first, takes);
  const converting = second.locator('[data-screen-body="convert"]');
  await nav(second, 'convert').click();
  await converting.getByRole('combobox', { name: 'Sample rate' }).selectOption({ label: '96 kHz' });
  const secondButton = converting.getByRole('button', { name: /^Convert \d+ files$/ });
  await waitOrAlert(second, converting, secondButton, 'the second page plans the conversion');
  await secondButton.click();
  await converting.getByRole('button', { name: 'Stop', exact: true }).waitFor({ timeout: SAFETY_MS });

  const refused = first.locator('[data-screen-body="convert"]');
  await nav(first, 'convert').click();
  const firstButton = refused.getByRole('button', { name: /^Convert \d+ files$/ });
  await waitOrAlert(first, refused, firstButton, 'the first page plans the conversion');
  await firstButton.click();
  const refusal = refused.locator('[role="alert"]', { hasText: 'A build or conversion is already running.' });
  await refusal.waitFor({ timeout: SAFETY_MS });
  await first.screenshot({ path: path.join(shots, 'run-failures-convert-refused.png') });
  const stopBuild = nextCall(first, 'cancel_build');
  const stopped = runThenPlan(second, 'run_convert', 'plan_convert');
  await refusal.getByRole('button', { name: 'Stop it', exact: true }).click();
  check(!('job' in (await stopBuild)), 'its "Stop it" asks for a stop of whatever build or conversion runs');
  const answer = await stopped;
  await drawn(second);
  check(answer.error === 'Stopped before finishing. Nothing was changed.', `the second page's conversion stops (${JSON.stringify(answer)})`);
  const shown = await alertsIn(converting);
  check(shown.includes(answer.error), `the second page still says so after its next plan (shown: "${shown}")`);
  await refusal.waitFor({ state: 'detached', timeout: SAFETY_MS });
  check(await firstButton.isEnabled(), 'the first page can convert again once the stop is asked');
  await second.close();
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-failures-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const url = await address;
    const { page, errors } = await openPage(browser, url);
    await skipWelcome(page, SAFETY_MS);
    await partOne(page, work);
    await partTwo(browser, url, page, work);
    check(errors.length === 0, `the page raised no errors (${errors.join('; ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
