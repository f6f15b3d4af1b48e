// What the page offers leads somewhere: a Versions card on Clean takes the keeper chosen by a click or by Space
// and suggests the higher version of two saved in the same second; Samples and Library offer their first step on
// a page with the status bar; commands the program doesn't answer aren't offered; and the tour,
// at 1360×860 and 1024×700, walks to a last step with Done, its card never over what it points at.
//
//   node dead_ends.mjs --program PATH/vorn-audio --out DIR [--part tour|screens]
//
// --part runs only the tour at both sizes, or only the screens (Home, Samples and Library, the Versions card), each
// against a program of its own, so that the two can run side by side; without it both run, one after the other.
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every wait is on a condition;
// the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, errorBanner, finish, launchBrowser, main, openFolderThroughDialog, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 30_000;
const WHOLE_RUN_MS = 170_000;

const program = argument('--program');
const shots = argument('--out');
const PARTS = ['tour', 'screens'];
const partAt = process.argv.indexOf('--part');
const parts = partAt === -1 ? PARTS : PARTS.filter((part) => part === process.argv[partAt + 1]);
if (parts.length === 0) throw new Error(`--part is one of ${PARTS.join(', ')}`);

// Three versions of one mix, the last two saved in the same second.
const VERSIONS = [
  { file: 'Mix_v1.wav', secs: 1000, freq: '220' },
  { file: 'Mix_v2_FINAL.wav', secs: 5000, freq: '221' },
  { file: 'Mix_v3.wav', secs: 5000, freq: '222' },
];

function makeVersionsFolder(home) {
  const folder = path.join(home, 'Mix Versions');
  mkdirSync(folder, { recursive: true });
  for (const version of VERSIONS) {
    const file = path.join(folder, version.file);
    const made = spawnSync('sox', ['-n', '-r', '48000', '-b', '24', '-c', '2', file, 'synth', '2', 'sine', version.freq]);
    if (made.status !== 0) throw new Error(`sox could not make ${version.file}: ${made.stderr}`);
    utimesSync(file, version.secs, version.secs);
  }
  return realpathSync(folder);
}

async function versionsCard(page, folder) {
  await openFolderThroughDialog(page, folder, SAFETY_MS);
  await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
  await page.locator('.review-note').waitFor({ timeout: SAFETY_MS });
  await page.getByRole('button', { name: 'Continue to Clean' }).click();
  const card = page.locator('.clean-card').filter({ has: page.getByRole('heading', { name: /version/i }) });
  await card.waitFor({ timeout: SAFETY_MS });
  return card;
}

async function checkVersionsCard(page, folder) {
  const card = await versionsCard(page, folder);
  const row = (name) => card.locator('.clean-row', { has: page.locator('.file-title-text', { hasText: new RegExp(`^${name.replace(/\./g, '\\.')}$`) }) });
  const suggested = await card.locator('.clean-row', { has: page.locator('.tag', { hasText: 'Suggested' }) }).locator('.file-title-text').textContent();
  check(suggested === 'Mix_v3.wav', `of two saves in one second, v3 is suggested over v2_FINAL (got ${suggested})`);
  const radio = (name) => card.getByRole('radio', { name: `Keep only ${name}`, exact: true });
  const settled = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 150))));

  await radio('Mix_v1.wav').click();
  await settled();
  check(await radio('Mix_v1.wav').isChecked(), 'a click on Keep only Mix_v1.wav keeps it chosen');
  check((await card.locator('.status').textContent()) === 'Keeping 1 of 3', 'the card keeps one of three');
  check((await row('Mix_v3.wav').locator('.tag', { hasText: 'Set aside' }).count()) === 1, 'the suggested file is set aside');

  await radio('Mix_v2_FINAL.wav').focus();
  await page.keyboard.press('Space');
  await settled();
  check(await radio('Mix_v2_FINAL.wav').isChecked(), 'Space on Keep only Mix_v2_FINAL.wav keeps it chosen');
  check(!(await radio('Mix_v1.wav').isChecked()), 'the earlier choice is let go');
  await page.screenshot({ path: path.join(shots, 'clean-versions-chosen.png') });
}

// Samples and Library: screens of their own, each with its first step offered and the status bar, left through
// the side bar.
async function checkLaterScreens(page) {
  const nav = page.getByRole('navigation', { name: 'Main' });
  for (const [name, id, heading, first] of [
    ['Samples', 'samples', 'Sort a sample library', page.getByRole('button', { name: 'Choose a folder or drive', exact: true })],
    ['Library', 'library', 'Every sound, every project', page.getByRole('searchbox', { name: 'Search the library' })],
  ]) {
    await nav.getByRole('button', { name, exact: true }).click();
    const body = page.locator(`[data-screen-body="${id}"]`);
    await body.getByRole('heading', { name: heading }).waitFor({ timeout: SAFETY_MS });
    check((await body.locator('[data-later="text"]').count()) === 0, `${name} is no longer a page of what comes later`);
    check(await first.isVisible(), `${name} offers its first step`);
    check(await page.locator('.status-bar').isVisible(), `${name} keeps the status bar`);
    if (id === 'samples') await page.screenshot({ path: path.join(shots, 'later-samples.png') });
  }
  await nav.getByRole('button', { name: 'Home', exact: true }).click();
  await page.getByRole('heading', { name: 'What are you working on?' }).waitFor({ timeout: SAFETY_MS });
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The tour on the demo: every step's card beside its element, on to the last step, which has Done.
async function walkTour(browser, url, viewport) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  await page.getByRole('button', { name: 'Take the tour' }).click();
  const size = `${viewport.width}×${viewport.height}`;
  let total = 0;
  let seen = 0;
  for (let guard = 0; guard < 40; guard += 1) {
    const card = page.locator('.tour-card');
    await card.waitFor({ timeout: SAFETY_MS });
    const count = (await card.locator('.tour-count').textContent()) ?? '';
    const [at, of] = count.split(' of ').map(Number);
    total = of;
    seen = at;
    // The card settles once its element is drawn and followed.
    await page.waitForTimeout(250);
    const spot = page.locator('.spotlight');
    const title = await card.locator('h2').textContent();
    if (at < of) {
      const lit = await spot.waitFor({ timeout: 10_000 }).then(
        () => true,
        () => false,
      );
      if (!lit) await page.screenshot({ path: path.join(shots, `tour-unlit-${viewport.width}-${at}.png`) });
      check(lit, `${size}: step ${count} (${title}) points at something on screen`);
    }
    if ((await spot.count()) === 1) {
      const box = await spot.boundingBox();
      const cardBox = await card.boundingBox();
      check(!overlaps(box, cardBox), `${size}: the card of step ${count} (${title}) stays clear of its element`);
      check(cardBox.x >= 0 && cardBox.y >= 0 && cardBox.x + cardBox.width <= viewport.width && cardBox.y + cardBox.height <= viewport.height, `${size}: the card of step ${count} is inside the window`);
    }
    if (at === of) break;
    // A step that waits for work (the demo's scan) shows Next once it is done; one that asks for a click never does.
    const next = card.getByRole('button', { name: 'Next' });
    const byClick = (await card.locator('.tour-count').getAttribute('data-moves-on')) === 'click';
    const offered = byClick
      ? false
      : await next.waitFor({ timeout: SAFETY_MS }).then(
          () => true,
          () => false,
        );
    if (offered) {
      // The card follows its element, which may still move as the screen's answers come (a plan, a preview): a click
      // sent as the card moved can land beside Next, so Next is pressed again, at most twice more, while the step
      // stays.
      const moved = (timeout) =>
        page.waitForFunction((before) => document.querySelector('.tour-count')?.textContent !== before, count, { timeout }).then(
          () => true,
          () => false,
        );
      for (let tries = 0; tries < 3; tries += 1) {
        await next.click();
        if (await moved(10_000)) break;
      }
    } else {
      // The step waits for the click it asks for, on the element it points at.
      const box = await spot.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      if (title === 'Copies and old versions') {
        await page.locator('[data-tour="copy-group-waiting"]').getByRole('button', { name: 'Keep the suggested file' }).click();
      }
    }
    await page.waitForFunction((before) => document.querySelector('.tour-count')?.textContent !== before, count, { timeout: SAFETY_MS });
  }
  check(seen === total && total > 0, `${size}: the tour reaches its last step (${seen} of ${total})`);
  const last = page.locator('.tour-card');
  check((await last.getByRole('button', { name: 'Done' }).count()) === 1, `${size}: the last step has Done`);
  const lastText = (await last.locator('p:not(.tour-count)').first().textContent()) ?? '';
  check(!/\bdrop\b/i.test(lastText), `${size}: in a browser the last step asks for no drop it can't take ("${lastText}")`);
  await page.locator('.dim-all').waitFor({ timeout: SAFETY_MS });
  check((await page.locator('.spotlight').count()) === 0, `${size}: the last step, pointing at nothing, lights nothing`);
  await page.screenshot({ path: path.join(shots, `tour-last-${viewport.width}.png`) });
  await last.getByRole('button', { name: 'Done' }).click();
  await last.waitFor({ state: 'detached', timeout: SAFETY_MS });
  check(errors.length === 0, `${size}: the page raised no errors during the tour (${errors.join('; ')})`);
  await context.close();
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-page-'));
  const folder = makeVersionsFolder(home);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const url = await address;
    if (parts.includes('tour')) {
      for (const viewport of [
        { width: 1360, height: 860 },
        { width: 1024, height: 700 },
      ]) {
        await walkTour(browser, url, viewport);
      }
    }
    if (!parts.includes('screens')) return;

    const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
    await skipWelcome(page, SAFETY_MS);
    // The program makes the demo sample project now, so Home offers it.
    check((await page.getByRole('button', { name: 'Try the sample project' }).count()) === 1, 'Home offers the sample project the program makes');
    await checkLaterScreens(page);
    await checkVersionsCard(page, folder);
    const refused = await errorBanner(page);
    check(refused === null, `nothing answered with an error (got "${refused}")`);
    check(errors.length === 0, `the page raised no errors (${errors.join('; ')})`);
    await context.close();
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
