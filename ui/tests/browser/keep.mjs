// The Delivery and Metadata screens keep their work for the session, in a real browser against the real program
// in serve mode. On Delivery a rule of the spec is edited, a delivery folder made with sox is chosen and checked;
// after a look at Home the same edited spec, folder and report are there, and choosing another spec over the
// edits asks first. On Metadata a folder made with ffmpeg is opened and a title edited; after a look at Delivery
// the edit is still there, and choosing another folder asks first. Leaving (reloading) the page with unwritten
// edits asks; a page with none is left without a question. Screenshots of the questions go into the build tree.
//
//   node keep.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every wait is on a condition;
// the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { answerDialog, makeDelivery, runCheck } from './delivery_steps.mjs';
import { argument, check, finish, launchBrowser, main, openPage, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 230_000;

const program = argument('--program');
const shots = argument('--out');

const DELIVERY = [
  { file: 'Harbour Lights Full Mix.wav', sox: ['-r', '44100', '-b', '16', '-c', '2'], synth: ['2', 'sine', '220', 'vol', '0.3'] },
  { file: 'Harbour Lights Instrumental.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['2', 'sine', '330', 'vol', '0.3'] },
];
const FLAC = 'Night Drive (Full Mix).flac';
const MP3 = 'Night Drive (Instrumental).mp3';

function makeMasters(home) {
  const folder = path.join(home, 'Night Drive Masters');
  mkdirSync(folder, { recursive: true });
  for (const [file, frequency] of [
    [FLAC, 220],
    [MP3, 330],
  ]) {
    const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=1:sample_rate=44100`, '-metadata', 'title=Night Drive', '-y', path.join(folder, file)], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`ffmpeg could not make ${file}: ${made.stderr}`);
  }
  return realpathSync(folder);
}

function nav(page, name) {
  return page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `keep-${name}.png`) });
}

// Reloads `page` as a person leaving it would, and answers whether the page asked first (the question is
// answered "stay", so the page goes on as it was).
// Either the question comes or the page loads again: on a busy machine either can take longer than any fixed wait.
async function asksOnLeaving(page) {
  let answered;
  const question = new Promise((resolve) => (answered = resolve));
  const answer = async (dialog) => {
    await dialog.dismiss();
    answered(dialog.type() === 'beforeunload');
  };
  page.on('dialog', answer);
  const reloaded = page.waitForEvent('load', { timeout: 30_000 }).then(() => false, () => false);
  await page.evaluate(() => {
    setTimeout(() => location.reload(), 10);
  });
  const asked = await Promise.race([question, reloaded]);
  page.off('dialog', answer);
  return asked;
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-keep-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const delivery = makeDelivery(work, 'Harbour Lights delivery', DELIVERY);
  const masters = makeMasters(home);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const url = await address;
    const { page, errors } = await openPage(browser, url);
    await skipWelcome(page, SAFETY_MS);

    // A page with nothing unwritten goes without a question.
    const { page: idle } = await openPage(browser, url);
    await skipWelcome(idle, SAFETY_MS);
    await nav(idle, 'Metadata').click();
    check(!(await asksOnLeaving(idle)), 'a page with nothing unwritten is left without a question');
    await idle.close();

    // 1. Delivery: an edited spec, a folder and its report, kept across a look at Home.
    await nav(page, 'Delivery checks').click();
    const card = page.getByRole('region', { name: 'Delivery spec' });
    await card.locator('.spec-lines li').first().waitFor({ timeout: SAFETY_MS });
    const specName = (await card.locator('.spec-name').textContent())?.trim() ?? '';
    await card.getByRole('button', { name: 'Edit rules', exact: true }).click();
    await card.getByRole('group', { name: 'Sample rate' }).getByRole('button', { name: '44.1 kHz', exact: true }).click();
    await card.locator('.badge', { hasText: 'Changed' }).waitFor({ timeout: SAFETY_MS });
    await card.getByRole('button', { name: 'Done editing', exact: true }).click();
    const rulesBefore = await card.locator('.spec-lines li').allTextContents();
    await page.getByRole('button', { name: 'Choose the delivery folder…', exact: true }).click();
    await answerDialog(page, 'Choose the delivery folder', delivery, 'Open', SAFETY_MS);
    const verdict = await runCheck(page, SAFETY_MS);
    const verdictBefore = (await verdict.locator('.verdict-headline').textContent()) ?? '';
    check(verdictBefore !== '', `the check gives its verdict ("${verdictBefore}")`);

    await nav(page, 'Home').click();
    await page.getByRole('heading', { name: 'What are you working on?' }).waitFor({ timeout: SAFETY_MS });
    await nav(page, 'Delivery checks').click();
    await card.locator('.spec-lines li').first().waitFor({ timeout: SAFETY_MS });
    const nameAfter = (await card.locator('.spec-name').textContent())?.trim();
    check(nameAfter?.startsWith(specName) === true, `the spec is still ${specName} (${nameAfter})`);
    check(await card.locator('.badge', { hasText: 'Changed' }).isVisible(), 'the spec still says it was changed');
    check(JSON.stringify(await card.locator('.spec-lines li').allTextContents()) === JSON.stringify(rulesBefore), 'the edited rules are still there');
    check((await page.locator('.delivery-folder').textContent()) === path.basename(delivery), 'the chosen folder is still chosen');
    check((await page.locator('.verdict .verdict-headline').textContent()) === verdictBefore, 'the report is still shown');

    // Another spec over the edits asks first; "Cancel" keeps the edits.
    await card.getByRole('combobox', { name: 'Start from…' }).selectOption({ label: 'A blank spec' });
    const askSpec = page.locator('[data-screen-body="delivery"] .confirm');
    await askSpec.waitFor({ timeout: SAFETY_MS });
    check((await askSpec.locator('p').textContent()).includes(`Your changes to ${specName} aren't saved`), `choosing another spec asks first ("${await askSpec.locator('p').textContent()}")`);
    await shot(page, 'delivery-ask');
    await askSpec.getByRole('button', { name: 'Cancel', exact: true }).click();
    check(((await card.locator('.spec-name').textContent()) ?? '').trim().startsWith(specName) && (await card.locator('.badge', { hasText: 'Changed' }).isVisible()), 'Cancel keeps the edited spec');
    check(await page.locator('.verdict').isVisible(), 'Cancel keeps the report');

    // 2. Metadata: an edit kept across a look at Delivery.
    await nav(page, 'Metadata').click();
    const screen = page.locator('[data-screen-body="metadata"]');
    await screen.getByRole('button', { name: 'Choose a folder' }).click();
    await answerDialog(page, 'Choose a folder of stems', masters, 'Open', SAFETY_MS);
    const title = page.getByRole('textbox', { name: `Title of ${FLAC}`, exact: true });
    await title.waitFor({ timeout: SAFETY_MS });
    await title.fill('Night Drive (Extended)');
    await screen.locator('.meta-counts', { hasText: '1 file changed' }).waitFor({ timeout: SAFETY_MS });
    await page.getByRole('searchbox', { name: 'Search files and tags' }).fill('Full Mix');

    await nav(page, 'Delivery checks').click();
    await page.locator('.verdict').waitFor({ timeout: SAFETY_MS });
    await nav(page, 'Metadata').click();
    await title.waitFor({ timeout: SAFETY_MS });
    check((await screen.locator('.meta-top .path').textContent()) === masters, 'the folder chosen on Metadata is still open');
    check((await title.inputValue()) === 'Night Drive (Extended)', 'the unwritten title is still there');
    check((await screen.locator('.meta-counts').textContent()).includes('1 file changed'), 'the counts still say one file changed');
    check((await page.getByRole('searchbox', { name: 'Search files and tags' }).inputValue()) === 'Full Mix', 'the search is kept too');

    // Another folder over unwritten edits asks first; "Cancel" keeps them and opens no picker.
    await screen.locator('.meta-top').getByRole('button', { name: 'Choose a folder' }).click();
    const askFolder = screen.locator('.confirm');
    await askFolder.waitFor({ timeout: SAFETY_MS });
    const question = (await askFolder.locator('p').textContent()) ?? '';
    check(question.includes('tag changes to 1 file') && question.includes(path.basename(masters)), `choosing another folder asks first ("${question}")`);
    check((await page.getByRole('dialog', { name: 'Choose a folder of stems' }).count()) === 0, 'no picker opens before the answer');
    await shot(page, 'metadata-ask');
    await askFolder.getByRole('button', { name: 'Cancel', exact: true }).click();
    check((await title.inputValue()) === 'Night Drive (Extended)' && (await askFolder.count()) === 0, 'Cancel keeps the edit');

    // 3. Leaving the page with unwritten work asks.
    check(await asksOnLeaving(page), 'leaving the page with unwritten edits asks first');
    check((await title.inputValue()) === 'Night Drive (Extended)', 'the edit is still there after staying');

    check(errors.length === 0, `the page raised no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
