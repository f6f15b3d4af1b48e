// When a run goes wrong, in a real browser against the real program in serve mode, on folders made with sox.
//
// 1. Convert, Send stems and Tidy each run on a folder one of whose files went after the scan: the run fails, the
//    panel plans again, and the run's sentence is still there after that plan has answered.
//
//   node run_failures.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every wait is on a condition;
// the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, finish, launchBrowser, main, openFolderThroughDialog, openPage, skipWelcome, startProgram, waitOrAlert } from './harness.mjs';

const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 280_000;

const program = argument('--program');
const shots = argument('--out');

const STEMS = [
  { file: 'Kick.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'sine', '60', 'fade', '0', '2', '1.5'] },
  { file: 'Snare.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'pinknoise', 'vol', '0.3'] },
  { file: 'Bass.wav', sox: ['-r', '48000', '-b', '24', '-c', '1', 'synth', '2', 'sine', '110', 'vol', '0.5'] },
  { file: 'Lead Vox.wav', sox: ['-r', '44100', '-b', '16', '-c', '2', 'synth', '2', 'sine', '440', 'vol', '0.4'] },
  { file: 'Keys/Rhodes.wav', sox: ['-r', '48000', '-b', '24', '-c', '2', 'synth', '2', 'sine', '330', 'vol', '0.4'] },
];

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

function nav(page, id) {
  return page.getByRole('navigation', { name: 'Main' }).locator(`[data-nav="${id}"]`);
}

function step(page, id) {
  return page.getByRole('navigation', { name: 'Workflow' }).locator(`[data-step="${id}"]`);
}

async function scanned(page, folder) {
  await nav(page, 'home').click();
  await openFolderThroughDialog(page, folder, SAFETY_MS);
  await waitOrAlert(page, page.locator('body'), page.getByText('Every file has been read.'), `${path.basename(folder)} is scanned`);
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
    check(errors.length === 0, `the page raised no errors (${errors.join('; ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
