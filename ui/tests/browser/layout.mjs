// The screens a mix engineer reads file names on, measured at the two window sizes people use (1024×700 and
// 1360×860) in a real browser against the real program in serve mode. A folder of stems made with sox, one of
// them with a long name and one an exact copy, is scanned; on Scan and Clean every file name cell beside the
// details panel is wide enough to read a name (at least 120 px) and holds the name, with the whole name as its
// title; "Continue to Check" and "Play group" keep to one line; the Delivery and Convert headings take at most two
// lines; on Check a finding's long file name carries its whole name as its title and leaves its message room. In
// forced colours the chosen screen, step and file still stand out from the rest (the system keeps only its own
// colours, so a chosen state painted as a background alone would vanish). A screenshot of each screen at each
// size, in both themes, goes into the build tree. At 200 % zoom every step of the top bar stays in view.
//
//   node layout.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Every wait is on a condition;
// the timeouts are safety nets only.

import { copyFileSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { makeDelivery } from './delivery_steps.mjs';
import { argument, check, comesTrue, errorBanner, finish, launchBrowser, main, openPage, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 240_000;
const NAME_CELL_MIN_PX = 120;
const MESSAGE_MIN_PX = 160;

const program = argument('--program');
const shots = argument('--out');

const SIZES = [
  { width: 1024, height: 700 },
  { width: 1360, height: 860 },
];

const LONG = 'Bass DI Room Mic Take 2 (comp, printed).wav';
// Long enough to be cut short beside its finding's message at both sizes.
const LEAD = 'Lead Vox Double Take Three, Comped From The Tuesday Session With The Ribbon Mic And The Old Pre.wav';
const STEMS = [
  { file: 'Kick.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['1', 'sine', '60', 'fade', '0', '1', '0.8'] },
  { file: 'Snare.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['1', 'pinknoise', 'fade', '0', '1', '0.8', 'vol', '0.3'] },
  { file: LONG, sox: ['-r', '48000', '-b', '24', '-c', '1'], synth: ['1', 'sine', '110', 'vol', '0.5'] },
  { file: LEAD, sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['1', 'sine', '440', 'vol', '0.4'] },
];

function nav(page, name) {
  return page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
}

// How many lines the element's text takes: the distinct tops of its text's line boxes.
function lineCount(locator) {
  return locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const tops = new Set([...range.getClientRects()].filter((box) => box.width > 0).map((box) => Math.round(box.top)));
    return tops.size;
  });
}

// Every name cell of `rows`: its width, the text it shows and its title.
function nameCells(rows, cell, title) {
  return rows.evaluateAll(
    (elements, [cellSelector, titleSelector]) =>
      elements.map((row) => {
        const box = row.querySelector(cellSelector)?.getBoundingClientRect();
        const named = row.querySelector(titleSelector);
        return {
          width: box ? Math.round(box.width) : 0,
          text: named?.textContent?.trim() ?? '',
          title: named?.getAttribute('title') ?? '',
          clipped: named ? named.scrollWidth > named.clientWidth : false,
          // The row's facts stay inside it rather than run under the details panel.
          overflows: row.scrollWidth > row.clientWidth + 1,
        };
      }),
    [cell, title],
  );
}

function checkNames(cells, where, size) {
  check(cells.length > 0, `${where} lists files at ${size}`);
  const narrow = cells.filter((cell) => cell.width < NAME_CELL_MIN_PX || cell.text === '');
  check(narrow.length === 0, `${where}: every file name cell is at least ${NAME_CELL_MIN_PX} px wide and shows its name at ${size} (${JSON.stringify(cells)})`);
  const overflowing = cells.filter((cell) => cell.overflows);
  check(overflowing.length === 0, `${where}: every row fits its width at ${size} (${overflowing.map((cell) => cell.text).join(', ')})`);
  const untitled = cells.filter((cell) => cell.clipped && cell.title !== cell.text);
  check(untitled.length === 0, `${where}: a name cut short carries the whole name as its title at ${size}`);
}

async function checkFindings(rows, size) {
  const findings = await rows.evaluateAll((elements) =>
    elements.map((row) => {
      const name = row.querySelector('.file-title');
      const message = row.querySelector('.finding-message');
      return {
        text: name?.textContent?.trim() ?? '',
        title: name?.getAttribute('title') ?? '',
        clipped: name ? name.scrollWidth > name.clientWidth : false,
        message: message ? Math.round(message.getBoundingClientRect().width) : 0,
      };
    }),
  );
  check(findings.some((finding) => finding.clipped), `Check cuts the long name short at ${size}, so its title is what shows it (${JSON.stringify(findings)})`);
  const untitled = findings.filter((finding) => finding.clipped && finding.title !== finding.text);
  check(untitled.length === 0, `Check: a name cut short carries the whole name as its title at ${size} (${JSON.stringify(untitled)})`);
  const squeezed = findings.filter((finding) => finding.message < MESSAGE_MIN_PX);
  check(squeezed.length === 0, `Check: every finding's message is at least ${MESSAGE_MIN_PX} px wide at ${size} (${JSON.stringify(squeezed)})`);
}

const focusedText = (page) => page.evaluate(() => (document.activeElement === document.body ? '<body>' : (document.activeElement?.textContent ?? '')));

// A finding dismissed from the keyboard goes with the button that had the focus: the row after it takes the focus,
// and the dismissal is said; restored, likewise. The finding is back as it was at the end.
async function checkDismissByKeyboard(page, checkScreen) {
  const rows = checkScreen.locator('.finding-row[data-id]');
  const before = await rows.count();
  await rows.first().getByRole('button', { name: /^Dismiss: / }).press('Enter');
  await page.waitForFunction((n) => document.querySelectorAll('[data-screen-body="check"] .finding-row[data-id]').length === n - 1, before, { timeout: SAFETY_MS });
  const dismissed = await comesTrue(page, () => document.activeElement !== document.body && document.activeElement?.closest('[data-screen-body="check"]') !== null && document.getElementById('announcer')?.textContent?.startsWith('Dismissed: ') === true);
  check(dismissed, `a finding dismissed from the keyboard leaves the focus in Check and says so (${await focusedText(page)})`);
  await checkScreen.locator('details.dismissed summary').press('Enter');
  await checkScreen.locator('details.dismissed').getByRole('button', { name: 'Restore', exact: true }).first().press('Enter');
  await page.waitForFunction((n) => document.querySelectorAll('[data-screen-body="check"] .finding-row[data-id]').length === n, before, { timeout: SAFETY_MS });
  const restored = await comesTrue(page, () => document.activeElement !== document.body && document.activeElement?.closest('[data-screen-body="check"]') !== null && document.getElementById('announcer')?.textContent?.startsWith('Restored: ') === true);
  check(restored, `a finding restored from the keyboard leaves the focus in Check and says so (${await focusedText(page)})`);
}

// Puts a probe button at the top of the screen. Pressed, it is disabled: for 400 ms, or for good with a failure
// shown after it (`fails`), as the program's busy buttons are while their work runs.
function putProbe(page, id, fails) {
  return page.evaluate(
    ([probeId, failing]) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.id = probeId;
      button.textContent = probeId;
      button.addEventListener('click', () => {
        button.disabled = true;
        if (!failing) {
          window.setTimeout(() => {
            button.disabled = false;
          }, 400);
          return;
        }
        const failure = document.createElement('p');
        failure.id = `${probeId}-failure`;
        failure.setAttribute('role', 'alert');
        failure.textContent = 'The probe failed.';
        button.after(failure);
      });
      document.querySelector('#screen')?.prepend(button);
    },
    [id, fails],
  );
}

// A busy button clicked twice gets the focus back after each: the second click, on the button that already has
// the focus, is no click on a bare part of the page. A click on a bare part of the page while it is busy puts the
// focus down there for good. A button that stays disabled as its failure is shown gives the focus to the failure.
async function checkBusyButtons(page) {
  await putProbe(page, 'busy-probe', false);
  const probe = page.locator('#busy-probe');
  for (const round of [1, 2]) {
    await probe.click();
    await page.waitForFunction(() => document.querySelector('#busy-probe')?.disabled === false, null, { timeout: SAFETY_MS });
    const back = await comesTrue(page, () => document.activeElement?.id === 'busy-probe');
    check(back, `after click ${round} a busy button has the focus back (${await focusedText(page)})`);
  }
  await probe.click();
  // Once the busy button has let the focus fall to the page, as it does a moment after it is disabled.
  await page.waitForFunction(() => document.activeElement === document.body, null, { timeout: SAFETY_MS });
  const bare = await page.locator('[data-screen-body="scan"]').boundingBox();
  // Inside the screen's own padding, clear of every control.
  await page.mouse.click(bare.x + 6, bare.y + 6);
  check(await page.evaluate(() => document.activeElement === document.body), 'the click lands on a bare part of the page');
  await page.waitForFunction(() => document.querySelector('#busy-probe')?.disabled === false, null, { timeout: SAFETY_MS });
  const stayedDown = !(await comesTrue(page, () => document.activeElement?.id === 'busy-probe', null, 600));
  check(stayedDown, `a click on a bare part of the page is not undone by the busy button taking the focus back (${await focusedText(page)})`);
  await probe.evaluate((button) => button.remove());

  await putProbe(page, 'failing-probe', true);
  await page.locator('#failing-probe').press('Enter');
  const toFailure = await comesTrue(page, () => document.activeElement?.id === 'failing-probe-failure');
  check(toFailure, `a failure shown as its busy button stays disabled takes the focus (${await focusedText(page)})`);
  await page.evaluate(() => ['failing-probe', 'failing-probe-failure'].forEach((id) => document.getElementById(id)?.remove()));
}

// The colours a high-contrast theme leaves an element, and the theme's own page colour.
function shownColours(locator) {
  return locator.evaluate((element) => {
    const probe = document.createElement('div');
    probe.style.background = 'Canvas';
    document.body.append(probe);
    const canvas = getComputedStyle(probe).backgroundColor;
    probe.remove();
    const style = getComputedStyle(element);
    return { background: style.backgroundColor, color: style.color, canvas };
  });
}

async function checkForcedColours(page) {
  await page.emulateMedia({ forcedColors: 'active' });
  await page.locator('.workflow-bar [data-step="scan"]').click();
  const scan = page.locator('[data-screen-body="scan"]');
  await scan.locator('.file-row').first().click();
  const pairs = [
    ['the chosen screen', page.locator('.nav-item[aria-current="page"]'), page.locator('.nav-item:not([aria-current])').first()],
    ['the current step', page.locator('.workflow-bar .step[aria-current="step"]'), page.locator('.workflow-bar .step:not([aria-current])').first()],
    ['the chosen file', scan.locator('.file-row[aria-selected="true"]'), scan.locator('.file-row[aria-selected="false"]').first()],
  ];
  for (const [what, chosen, other] of pairs) {
    const [mine, theirs] = [await shownColours(chosen), await shownColours(other)];
    const painted = mine.background !== theirs.background && mine.background !== mine.canvas && mine.background !== 'rgba(0, 0, 0, 0)';
    check(painted || mine.color !== theirs.color, `${what} stands out in forced colours (${JSON.stringify(mine)} against ${JSON.stringify(theirs)})`);
  }
  await page.screenshot({ path: path.join(shots, 'layout-scan-forced-colours.png') });
  await page.emulateMedia({ forcedColors: 'none' });
}

// A window at 200 % zoom: every step of the top bar stays inside the page, and the page never grows wider than it.
async function checkZoomedTopBar(page) {
  await page.setViewportSize({ width: 640, height: 360 });
  const last = page.locator('.workflow-bar [data-step="deliver"]');
  await last.focus();
  const fits = await last.evaluate((step) => ({
    right: Math.round(step.getBoundingClientRect().right),
    pageWidth: document.documentElement.scrollWidth,
    shifted: document.querySelector('.side-bar')?.getBoundingClientRect().left ?? 0,
  }));
  check(fits.right <= 640 && fits.pageWidth <= 640 && fits.shifted === 0, `at 200 % zoom the last step is in view and the page doesn't shift (${JSON.stringify(fits)})`);
  await page.screenshot({ path: path.join(shots, 'layout-zoomed-top-bar.png') });
  // The details panel goes under the screen there: the file list above it keeps its rows, and the panel is below them.
  const stacked = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('[data-screen-body="scan"] .file-row')].map((row) => row.getBoundingClientRect());
    const panel = document.querySelector('.details')?.getBoundingClientRect();
    return { rows: rows.length, shortest: Math.min(...rows.map((row) => Math.round(row.height))), lastBottom: Math.round(Math.max(...rows.map((row) => row.bottom))), panelTop: Math.round(panel?.top ?? 0) };
  });
  check(stacked.rows > 0 && stacked.shortest >= 20 && stacked.panelTop >= stacked.lastBottom, `at 200 % zoom the file list keeps its rows above the details panel (${JSON.stringify(stacked)})`);
  await page.locator('#screen').evaluate((screen) => screen.scrollTo(0, screen.scrollHeight / 2));
  await page.screenshot({ path: path.join(shots, 'layout-zoomed-scrolled.png') });
}

async function checkOneLine(button, what, size) {
  await button.waitFor({ timeout: SAFETY_MS });
  const lines = await lineCount(button);
  check(lines === 1, `"${what}" takes one line at ${size} (${lines})`);
}

async function checkHeading(page, name, size) {
  const heading = page.getByRole('heading', { name, exact: true, level: 1 });
  await heading.waitFor({ timeout: SAFETY_MS });
  const lines = await lineCount(heading);
  check(lines >= 1 && lines <= 2, `the heading "${name}" takes at most two lines at ${size} (${lines})`);
}

// A screenshot in each theme; the page is left in the theme it was in.
async function shotsInBothThemes(page, name) {
  for (let i = 0; i < 2; i += 1) {
    const theme = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.screenshot({ path: path.join(shots, `layout-${name}-${theme}.png`) });
    await page.locator('.theme-switch').click();
  }
}

async function openFolder(page, folder) {
  await nav(page, 'Home').click();
  await page.getByRole('button', { name: 'Open folder', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Choose a folder of stems' });
  await dialog.waitFor({ timeout: SAFETY_MS });
  await dialog.getByRole('textbox').fill(folder);
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
  await page.locator('.review-note').waitFor({ timeout: SAFETY_MS });
  const refused = await errorBanner(page);
  check(refused === null, `the folder opens without a complaint (got "${refused}")`);
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-layout-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const song = makeDelivery(work, 'Night Drive 120bpm Am', STEMS);
  copyFileSync(path.join(song, 'Kick.wav'), path.join(song, 'Kick copy from the first session.wav'));
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    await skipWelcome(page, SAFETY_MS);
    await openFolder(page, song);

    for (const { width, height } of SIZES) {
      const size = `${width}×${height}`;
      await page.setViewportSize({ width, height });

      await page.locator('.workflow-bar [data-step="scan"]').click();
      const scan = page.locator('[data-screen-body="scan"]');
      await scan.waitFor({ timeout: SAFETY_MS });
      await scan.locator('.file-row').first().click();
      await page.locator('.details-head').waitFor({ timeout: SAFETY_MS });
      checkNames(await nameCells(scan.locator('.file-row'), '.file-name', '.file-title'), 'Scan', size);
      if (width === SIZES[0].width) await checkBusyButtons(page);
      await shotsInBothThemes(page, `scan-${width}`);

      await scan.getByRole('button', { name: 'Continue to Clean' }).click();
      const clean = page.locator('[data-screen-body="clean"]');
      await clean.locator('.clean-row').first().waitFor({ timeout: SAFETY_MS });
      checkNames(await nameCells(clean.locator('.clean-row'), '.file-name', '.file-title-text'), 'Clean', size);
      await checkOneLine(clean.locator('.screen-head').getByRole('button', { name: /^Continue to Check/ }), 'Continue to Check', size);
      await shotsInBothThemes(page, `clean-${width}`);

      await clean.locator('.screen-head').getByRole('button', { name: /^Continue to Check/ }).click();
      const checkScreen = page.locator('[data-screen-body="check"]');
      await checkScreen.locator('.finding-row').first().waitFor({ timeout: SAFETY_MS });
      await checkFindings(checkScreen.locator('.finding-row'), size);
      if (width === SIZES[0].width) await checkDismissByKeyboard(page, checkScreen);
      await checkScreen.getByRole('button', { name: 'Continue to Arrange' }).click();
      const playGroup = page.locator('.lane-group-head button', { hasText: 'Play group' }).first();
      await checkOneLine(playGroup, 'Play group', size);
      await shotsInBothThemes(page, `arrange-${width}`);

      await nav(page, 'Delivery checks').click();
      await checkHeading(page, 'Check a delivery against a spec', size);
      await shotsInBothThemes(page, `delivery-${width}`);

      await nav(page, 'Convert').click();
      await checkHeading(page, 'One rate, one bit depth', size);
      await shotsInBothThemes(page, `convert-${width}`);

      // Back to the scanned folder for the next size.
      await nav(page, 'Home').click();
      await page.getByRole('button', { name: `Back to ${path.basename(song)}`, exact: true }).click();
    }
    await checkForcedColours(page);
    await checkZoomedTopBar(page);
    check(errors.length === 0, `the page raised no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
