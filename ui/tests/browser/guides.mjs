// The short guides in a real browser against the real program in serve mode: each opens the first time what it
// points at is on screen, on that element, and Skip closes it. The Metadata screen is shown empty and then with a
// song folder's table (made with sox); the folder is opened and walked: Check's tempo and key, Deliver's template,
// Send stems, tidy and archive, then the Batch, Convert, Delivery (in its three modes) and Check a spec screens.
//
//   node guides.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every wait is on a condition;
// the timeouts are safety nets only.

import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { answerDialog, makeDelivery } from './delivery_steps.mjs';
import { argument, check, errorBanner, finish, launchBrowser, main, openFolderThroughDialog, openPage, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 30_000;
// A guide opens after two checks 400 ms apart; this is ample.
const GUIDE_MS = 8_000;
const WHOLE_RUN_MS = 170_000;

const program = argument('--program');
const shots = argument('--out');

// The name carries the tempo and key, so Check has estimates to confirm.
const STEMS = [
  { file: 'Kick.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['2', 'sine', '60', 'fade', '0', '2', '1.8'] },
  { file: 'Bass.wav', sox: ['-r', '48000', '-b', '24', '-c', '1'], synth: ['2', 'sine', '110', 'vol', '0.5'] },
  { file: 'Lead Vox.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['2', 'sine', '440', 'vol', '0.4'] },
];

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The guide `name` opens on its anchor (brought into view as a person would scroll to it) at its first step, and
// Skip closes it.
async function guideOpens(page, name, anchor) {
  const target = page.locator(`[data-guide="${anchor}"]`).first();
  // What carries the anchor may still be on its way (a folder being read): waited for, then counted.
  await target.waitFor({ state: 'attached', timeout: SAFETY_MS }).catch(() => undefined);
  check((await target.count()) === 1, `the ${name} guide has its anchor on the page`);
  await target.scrollIntoViewIfNeeded();
  const card = page.getByRole('dialog', { name: new RegExp(`^${escaped(name)} · 1 of \\d$`) });
  const opened = await card.waitFor({ timeout: GUIDE_MS }).then(
    () => true,
    () => false,
  );
  check(opened, `the ${name} guide opens the first time its anchor is on screen`);
  check(await target.isVisible(), `the ${name} guide points at what is on screen`);
  await card.getByRole('button', { name: 'Skip', exact: true }).click();
  await card.waitFor({ state: 'detached', timeout: SAFETY_MS });
}

async function nav(page, id) {
  await page.getByRole('navigation', { name: 'Main' }).locator(`[data-nav="${id}"]`).click();
  await page.locator(`[data-screen-body="${id}"]`).waitFor({ timeout: SAFETY_MS });
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-guides-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const song = makeDelivery(work, 'Night Drive 120bpm Am', STEMS);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    await skipWelcome(page, SAFETY_MS);
    // Metadata first: with no folder open in the program it starts empty.
    await nav(page, 'metadata');
    // A dialog opened while a guide shows closes the guide, and the dialog keeps the focus it took: the guide gives
    // the focus back only when it had it.
    const metadataGuide = page.getByRole('dialog', { name: /^Metadata · 1 of \d$/ });
    check(await metadataGuide.waitFor({ timeout: GUIDE_MS }).then(() => true, () => false), 'the Metadata guide opens the first time its anchor is on screen');
    await page.locator('[data-screen-body="metadata"]').getByRole('button', { name: 'Choose a folder' }).dispatchEvent('click');
    const folderDialog = page.getByRole('dialog', { name: 'Choose a folder of stems' });
    await folderDialog.waitFor({ timeout: SAFETY_MS });
    await metadataGuide.waitFor({ state: 'detached', timeout: SAFETY_MS });
    check(await folderDialog.evaluate((box) => box.contains(document.activeElement)), 'a guide the dialog closed leaves the focus in the dialog');
    await answerDialog(page, 'Choose a folder of stems', song, 'Open', SAFETY_MS);
    await guideOpens(page, 'Metadata: the table', 'metadata-table');
    await page.screenshot({ path: path.join(shots, 'guides-metadata.png') });

    await nav(page, 'home');
    await openFolderThroughDialog(page, song, SAFETY_MS);
    await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
    await page.locator('.review-note').waitFor({ timeout: SAFETY_MS });
    const refused = await errorBanner(page);
    check(refused === null, `the folder opens without a complaint (got "${refused}")`);

    const workflow = page.getByRole('navigation', { name: 'Workflow' });
    await workflow.locator('[data-step="check"]').click();
    await page.locator('[data-screen-body="check"]').waitFor({ timeout: SAFETY_MS });
    await guideOpens(page, 'Check › tempo and key', 'session-confirm');

    await workflow.locator('[data-step="deliver"]').click();
    const deliver = page.locator('[data-screen-body="deliver"]');
    await deliver.waitFor({ timeout: SAFETY_MS });
    await deliver.getByRole('radiogroup', { name: 'DAW' }).getByRole('radio', { name: /^REAPER/ }).click();
    await guideOpens(page, 'Deliver › your template', 'template-picker');
    const modes = deliver.getByRole('radiogroup', { name: 'How to deliver' });
    await modes.getByRole('radio', { name: 'Send stems' }).click();
    await guideOpens(page, 'Deliver › Send stems', 'send-stems');
    await modes.getByRole('radio', { name: 'Tidy folder in place' }).click();
    await guideOpens(page, 'Deliver › Tidy folder in place', 'project-tidy');
    await deliver.getByRole('radiogroup', { name: 'What to tidy' }).getByRole('radio', { name: 'Project archive' }).check();
    await guideOpens(page, 'Deliver › Project archive', 'archive-tidy');

    await nav(page, 'batch');
    await guideOpens(page, 'Batch', 'batch');
    await nav(page, 'convert');
    await guideOpens(page, 'Convert', 'convert');
    await nav(page, 'delivery');
    await guideOpens(page, 'Delivery', 'delivery');
    const delivery = page.locator('[data-screen-body="delivery"]');
    await delivery.locator('.mode-bar').getByRole('button', { name: 'Batch', exact: true }).click();
    await guideOpens(page, 'Delivery › Batch', 'delivery-batch');
    await delivery.locator('.mode-bar').getByRole('button', { name: 'Watch folder', exact: true }).click();
    await guideOpens(page, 'Delivery › Watch folder', 'watch');
    await nav(page, 'given');
    await guideOpens(page, 'Check with a spec', 'given-open');

    check(errors.length === 0, `the page raised no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
