// Every screen a person can reach, read as they see it. A folder of stems made with sox is opened; one of its
// files is played from the details panel and the stems together from Arrange, both through the program's player
// and its made-up test device. Then every screen the side bar lists and every step of the workflow bar (both read
// from the page, so a screen added later is walked too) is shown at 1360×860 and 1024×700 in both themes. On
// each, no piece of text may run over another and none may be cut off by a box that hides its overflow without a
// scroll; the page never scrolls sideways. A screenshot of each screen at each size in each theme goes into the
// build tree.
//
//   node screens.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every fault of every screen is
// gathered before the run fails, so one run names them all. Every wait is on a condition; the timeouts are safety
// nets only.

import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { makeDelivery } from './delivery_steps.mjs';
import { layoutFaults } from './layout_faults.mjs';
import { argument, check, errorBanner, finish, launchBrowser, main, openFolderThroughDialog, openPage, skipWelcome, startProgram, switchTheme } from './harness.mjs';

const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 420_000;
// Screens draw in steps (a list filled, a measure taken): a screen is read once nothing has changed this long.
const STILL_MS = 400;
// A screen is read a window's height at a time, at most this many times.
const MOST_PARTS = 6;
const TEST_DEVICE = 'Test Out';

const program = argument('--program');
const shots = argument('--out');

const SIZES = [
  { width: 1360, height: 860 },
  { width: 1024, height: 700 },
];

const STEMS = [
  { file: 'Kick.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['2', 'sine', '60', 'fade', '0', '2', '1.8'] },
  { file: 'Bass DI Room Mic Take 2 (comp, printed).wav', sox: ['-r', '48000', '-b', '24', '-c', '1'], synth: ['2', 'sine', '110', 'vol', '0.5'] },
  { file: 'Lead Vox.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['2', 'sine', '440', 'vol', '0.4'] },
];

// Waits until the page has stopped changing for a moment.
async function settle(page) {
  await page.evaluate(
    (still) =>
      new Promise((resolve) => {
        let timer = setTimeout(done, still);
        const observer = new MutationObserver(() => {
          clearTimeout(timer);
          timer = setTimeout(done, still);
        });
        function done() {
          observer.disconnect();
          resolve();
        }
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        // A screen that never stands still (a clock, a meter) is read after a few seconds all the same.
        setTimeout(done, still * 10);
      }),
    STILL_MS,
  );
}

// The screens to walk, as the page lists them: the side bar's entries, then the workflow bar's steps that can be
// taken now.
async function screensListed(page) {
  const side = await page.locator('nav[aria-label="Main"] [data-nav]').evaluateAll((items) => items.map((item) => ({ id: item.getAttribute('data-nav'), name: (item.textContent ?? '').trim() })));
  const steps = await page.locator('.workflow-bar [data-step]:not([disabled])').evaluateAll((items) => items.map((item) => ({ id: item.getAttribute('data-step'), name: (item.textContent ?? '').trim() })));
  return [...side.map((s) => ({ ...s, kind: 'nav' })), ...steps.map((s) => ({ ...s, kind: 'step' }))];
}

async function show(page, screen, folderName) {
  if (screen.kind === 'step' && !(await page.locator('.workflow-bar').isVisible())) {
    // The workflow bar shows over the workflow's own screens: Home leads back to the folder's.
    await page.locator('nav[aria-label="Main"] [data-nav="home"]').click();
    await page.getByRole('button', { name: `Back to ${folderName}`, exact: true }).click();
    await page.locator('.workflow-bar').waitFor({ timeout: SAFETY_MS });
  }
  const selector = screen.kind === 'nav' ? `nav[aria-label="Main"] [data-nav="${screen.id}"]` : `.workflow-bar [data-step="${screen.id}"]`;
  await page.locator(selector).click();
  await page.locator('[data-screen-body]').first().waitFor({ timeout: SAFETY_MS });
  await page.evaluate(() => document.getElementById('screen')?.scrollTo(0, 0));
  await settle(page);
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-screens-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const song = makeDelivery(work, 'Night Drive 120bpm Am', STEMS);
  const { child, address } = startProgram(program, home, { VORN_TEST_OUTPUT: TEST_DEVICE });
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    await skipWelcome(page, SAFETY_MS);
    await openFolderThroughDialog(page, song, SAFETY_MS);
    await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
    const refused = await errorBanner(page);
    check(refused === null, `the folder opens without a complaint (got "${refused}")`);

    // The reading itself finds what it is for: two texts laid over each other, and one cut off by a box that hides
    // its overflow, planted on the page and taken away again.
    await page.evaluate(() => {
      const root = document.createElement('div');
      root.id = 'planted-faults';
      root.innerHTML =
        '<p style="position:fixed;left:40px;top:40px;margin:0;font-size:16px">Planted over</p>' +
        '<p style="position:fixed;left:48px;top:44px;margin:0;font-size:16px">Planted under</p>' +
        '<div style="position:fixed;left:40px;top:120px;width:60px;overflow:hidden;white-space:nowrap"><span>Planted past the edge of its box</span></div>';
      document.body.append(root);
    });
    const planted = await page.evaluate(layoutFaults);
    await page.evaluate(() => document.getElementById('planted-faults')?.remove());
    check(planted.some((f) => f.startsWith('overlap:') && f.includes('Planted over') && f.includes('Planted under')), `the reading finds two texts laid over each other (${planted.join('; ')})`);
    check(planted.some((f) => f.startsWith('cut off:') && f.includes('Planted past')), 'the reading finds a text cut off by its box');

    // The workflow's players sound through the program's player and its (test) device: one file from the details
    // panel, the short stems together from Arrange.
    await page.locator('.workflow-bar [data-step="scan"]').click();
    await page.locator('[data-screen-body="scan"] .file-row').first().click();
    await page.getByRole('button', { name: 'Play from the first sound', exact: true }).click();
    const detail = page.locator('.transport .transport-detail');
    await page.waitForFunction(() => document.querySelector('.transport .transport-detail')?.textContent?.startsWith('Output: '), null, { timeout: SAFETY_MS }).catch(() => undefined);
    check((await detail.textContent()) === `Output: ${TEST_DEVICE}`, `a file played from the details panel sounds through the program's device (${await detail.textContent()})`);
    await page.locator('.transport .transport-play').click();
    await page.locator('.transport').waitFor({ state: 'detached', timeout: SAFETY_MS });
    await page.locator('.workflow-bar [data-step="arrange"]').click();
    await page.getByRole('button', { name: 'Play all', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('.transport .transport-detail')?.textContent?.includes('Output: '), null, { timeout: SAFETY_MS }).catch(() => undefined);
    check((await detail.textContent()) === `${STEMS.length} tracks together · Output: ${TEST_DEVICE}`, `the short stems played together sound as the program's layers (${await detail.textContent()})`);
    await page.locator('.transport .transport-play').click();
    await page.locator('.transport').waitFor({ state: 'detached', timeout: SAFETY_MS });

    const screens = await screensListed(page);
    check(screens.filter((s) => s.kind === 'nav').length >= 8, `the side bar lists the screens (${screens.map((s) => s.name).join(', ')})`);
    check(screens.some((s) => s.kind === 'step'), 'the workflow bar offers its steps once the folder is read');
    const faults = [];
    let read = 0;
    let parts = 0;
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const theme of ['dark', 'light']) {
        await switchTheme(page, theme, SAFETY_MS);
        for (const screen of screens) {
          await show(page, screen, path.basename(song));
          const where = `${screen.name} at ${size.width}×${size.height}, ${theme}`;
          await page.screenshot({ path: path.join(shots, `screen-${screen.kind}-${screen.id}-${size.width}-${theme}.png`) });
          // The whole screen is read, a window's height at a time, not only what shows first.
          for (let part = 0; part < MOST_PARTS; part += 1) {
            for (const fault of await page.evaluate(layoutFaults)) faults.push(`${where}${part > 0 ? `, scrolled ${part}` : ''}: ${fault}`);
            parts += 1;
            const moved = await page.evaluate(() => {
              const scroller = document.getElementById('screen');
              if (!scroller || scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return false;
              scroller.scrollBy(0, scroller.clientHeight - 40);
              return true;
            });
            if (!moved) break;
            await settle(page);
          }
          read += 1;
        }
      }
    }
    check(read === screens.length * SIZES.length * 2, `every screen was read at both sizes in both themes (${read} screens, ${parts} windows' heights)`);
    check(faults.length === 0, `no text runs over another or is cut off on any screen:\n  ${faults.join('\n  ')}`);
    check(errors.length === 0, `the page raised no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
