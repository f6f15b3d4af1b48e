// The Samples and Library screens in a real browser against the real program in serve mode. A small sample library is
// generated with the repository's sample-library maker (synthesised one-shots, General MIDI drums, Hydrogen kit pieces,
// voices and loops, with planted copies), some hundred and seventy sounds (fewer are read before the list's first batch
// shows on an idle machine), and scanned on the Samples screen with the list filling while it is read; the list is
// walked with the keyboard, one stop of the Tab key whose focus the arrow keys carry along with the selection; the list
// is filtered by class, a sound's complementary sounds are listed with their reasons, the library is organised into a
// copy that is found on disk, and the copy is undone and found gone, the scan, preview, copy and undo each told with
// their heading taking the focus the busy button left; then it is organised in place, the list following the files, and
// every file is put back. The Library screen then searches what was scanned and keeps a starred sound. Screenshots of
// both screens in both themes at 1360×860 and 1024×700 go into the build tree.
//
//   node samples.mjs --program PATH/vorn-audio --library-maker PATH/make_sample_library.py --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Any error the page raises or
// logs fails the run. Every wait is on a condition; the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, comesTrue, errorBanner, finish, launchBrowser, main, openPage, resultTold, skipWelcome, startProgram, switchTheme, themeOf, turnGuidesOff, waitOrAlert } from './harness.mjs';

const SAFETY_MS = 30_000;
const WORK_MS = 120_000;
const WHOLE_RUN_MS = 290_000;
const KEPT_PACKS = 40;
// The one-shot classes as the chips name them and the folders organising puts them in.
const ONE_SHOT_CLASSES = [
  { id: 'kick', name: 'Kick', folder: 'Kicks' },
  { id: 'snare', name: 'Snare', folder: 'Snares' },
  { id: 'hat', name: 'Hat', folder: 'Hats' },
  { id: 'clap', name: 'Clap', folder: 'Claps' },
  { id: 'bass808', name: '808', folder: '808s' },
  { id: 'perc', name: 'Perc', folder: 'Percussion' },
  { id: 'vocalChop', name: 'Vocal Chop', folder: 'Vocal Chops' },
  { id: 'fx', name: 'FX', folder: 'FX' },
];

const program = argument('--program');
const libraryMaker = argument('--library-maker');
const shots = argument('--out');

// The generated library with only its first packs of one-shots, its loops and the copies of what is left.
function makeLibrary(home) {
  const out = path.join(home, 'made');
  const made = spawnSync('/usr/bin/python3', [libraryMaker, out, '60', '11'], { encoding: 'utf8', env: { ...process.env, WORKERS: '2' } });
  if (made.status !== 0) throw new Error(`the sample-library maker failed: ${made.stderr}`);
  const library = realpathSync(path.join(out, 'library'));
  const truth = readFileSync(path.join(out, 'truth.jsonl'), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  const kept = (rel) => {
    const pack = /^Pack (\d+)\//.exec(rel);
    return pack ? Number(pack[1]) <= KEPT_PACKS : true;
  };
  for (const fact of truth) {
    const away = fact.duplicateOf ? !kept(fact.duplicateOf) : !kept(fact.relPath);
    if (away) rmSync(path.join(library, fact.relPath), { force: true });
  }
  for (const folder of readdirSync(library)) {
    const full = path.join(library, folder);
    if (readdirSync(full, { recursive: true }).length === 0) rmSync(full, { recursive: true, force: true });
  }
  // Whatever copies the maker planted among what is left, one more is sure: a kept one-shot under another name.
  const original = truth.find((fact) => !fact.duplicateOf && /^Pack \d+\//.test(fact.relPath) && kept(fact.relPath) && existsSync(path.join(library, fact.relPath)));
  if (!original) throw new Error('the sample-library maker made no one-shot to copy');
  copyFileSync(path.join(library, original.relPath), path.join(library, path.dirname(original.relPath), `Copy of ${path.basename(original.relPath)}`));
  const sounds = readdirSync(library, { recursive: true }).map(String).filter((name) => name.endsWith('.wav'));
  return { library, sounds };
}

function nav(page, name) {
  return page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
}

async function typePath(page, title, folder) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor({ timeout: SAFETY_MS });
  await dialog.getByRole('textbox').fill(folder);
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
}

// Screenshots at both window sizes, in both themes, with `shown` in view; the page is left as it was. At each size
// no text of the screen is cut off at its right edge or runs over the next element.
async function shotsAtBothSizes(page, name, shown) {
  const before = page.viewportSize();
  const first = await themeOf(page);
  for (const size of [
    { width: 1360, height: 860 },
    { width: 1024, height: 700 },
  ]) {
    await page.setViewportSize(size);
    await shown.evaluate((element) => element.scrollIntoView({ block: 'start' }));
    const cut = await page.evaluate(() => {
      const body = document.querySelector('[data-screen-body]');
      const out = [];
      for (const element of body ? body.querySelectorAll('h1, h2, h3, p, label, button, .chip, .sample-title, .library-title, legend') : []) {
        const style = getComputedStyle(element);
        // Text kept for a screen reader alone is clipped to nothing on purpose.
        if (style.textOverflow === 'ellipsis' || element.offsetParent === null || element.closest('.visually-hidden')) continue;
        if (element.scrollWidth > element.clientWidth + 1 && style.overflowX !== 'auto') out.push(element.textContent?.trim().slice(0, 40));
      }
      return out;
    });
    check(cut.length === 0, `${name} at ${size.width}: no text is cut off (${cut.slice(0, 4).join(' | ')})`);
    for (const theme of ['dark', 'light']) {
      await switchTheme(page, theme);
      await page.screenshot({ path: path.join(shots, `samples-${name}-${size.width}-${theme}.png`) });
    }
  }
  await switchTheme(page, first);
  if (before) await page.setViewportSize(before);
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-samples-'));
  const { library, sounds } = makeLibrary(home);
  check(sounds.length >= 120 && sounds.length <= 250, `the generated library is small (${sounds.length} sounds)`);
  const destination = path.join(home, 'organised');
  mkdirSync(destination);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} ${message.location().url ?? ''}`);
    });
    await skipWelcome(page, SAFETY_MS);
    await turnGuidesOff(page);

    // 1. The library chosen and scanned: the list fills while it is read.
    await nav(page, 'Samples').click();
    const screen = page.locator('[data-screen-body="samples"]');
    await screen.getByRole('heading', { name: 'Sort a sample library' }).waitFor({ timeout: SAFETY_MS });
    await shotsAtBothSizes(page, 'empty', screen);
    await page.evaluate(() => {
      window.seenWhileReading = [];
      const look = () => {
        const box = document.querySelector('.sample-list-box');
        const reading = [...document.querySelectorAll('.sample-source [role="status"]')].some((e) => /^(Read \d+ of \d+|Finding files)/.test(e.textContent ?? ''));
        if (box && reading) window.seenWhileReading.push(Number(box.getAttribute('data-shown')));
      };
      window.seenTimer = setInterval(look, 20);
    });
    // The copies are asked for once the sounds are read, and their answer held back a second here, as a slow machine
    // gives it: the page goes still before the summary comes, the focus the scan's button dropped is put on a
    // neighbour meanwhile, and the summary still takes it when it comes.
    await page.route('**/invoke/sample_duplicates', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      await route.continue();
    });
    await screen.getByRole('button', { name: 'Choose a folder or drive', exact: true }).click();
    await typePath(page, 'Choose a folder or drive', library);
    const summary = screen.locator('.samples-summary');
    await waitOrAlert(page, screen, screen.getByRole('button', { name: 'Choose another folder' }), 'the scan ends', WORK_MS);
    const seen = await page.evaluate(() => {
      clearInterval(window.seenTimer);
      return window.seenWhileReading;
    });
    // Served in a browser, the last sounds' messages may come just after the scan's answer.
    await comesTrue(page, (n) => document.querySelector('.sample-list-box')?.getAttribute('data-shown') === String(n), sounds.length, { timeout: SAFETY_MS })
      .catch(() => undefined);
    const total = Number(await screen.locator('.sample-list-box').getAttribute('data-shown'));
    check(total === sounds.length, `every sound is listed (${total} of ${sounds.length})`);
    check(seen.some((n) => n > 0 && n < total), `the list filled while the library was read (${[...new Set(seen)].join(', ')})`);
    await comesTrue(page, () => document.querySelector('.samples-summary')?.textContent?.includes('cop') === true, null, SAFETY_MS);
    const head = (await summary.textContent()) ?? '';
    check(new RegExp(`^${total} samples in \\d+ folders`).test(head), `the head sums up the library (${head})`);
    check(head.includes('cop'), `the head counts the copies found (${head})`);
    // The button that started the scan went away with the focus: the summary, the result's heading, takes it once the
    // copies are known, and says itself.
    const read = await resultTold(page, head, head);
    check(read.focused && read.told, `the library read is told and its summary takes the focus (${JSON.stringify(read)})`);
    await page.unroute('**/invoke/sample_duplicates');

    // The list is one stop of the Tab key: the first row while none is selected, then that row's own controls, then
    // out of the list.
    const beforeList = screen.locator('.sample-play-options').locator('input, select, button').last();
    const stop = () =>
      page.evaluate(() => {
        const focused = document.activeElement;
        const row = focused?.closest('.sample-row');
        return { inList: focused?.closest('.sample-list') !== null, isRow: focused === row, top: row?.parentElement?.style.top ?? null, selected: row?.getAttribute('aria-selected') ?? null };
      });
    await beforeList.focus();
    const stops = [];
    for (let i = 0; i < 6 && (stops.length === 0 || stops.at(-1).inList); i += 1) {
      await page.keyboard.press('Tab');
      stops.push(await stop());
    }
    const inList = stops.filter((s) => s.inList);
    check(stops[0]?.isRow === true && stops[0].top === '0px' && stops[0].selected === 'false', `Tab comes to the list at its first row while none is selected (${JSON.stringify(stops[0])})`);
    check(inList.length <= 4 && inList.every((s) => s.top === '0px') && stops.at(-1)?.inList === false, `Tab goes through that row's own controls and then leaves the list (${JSON.stringify(stops)})`);
    // With the focus on a row, ↓ and ↑ move the selection and the focus together, and the row stays in view.
    const followed = (index) =>
      page
        .waitForFunction(
          (top) => {
            const focused = document.activeElement;
            return focused?.classList.contains('sample-row') === true && focused.getAttribute('aria-selected') === 'true' && focused.parentElement?.style.top === top;
          },
          `${index * 46}px`,
          // A safety net only: a machine under load can take seconds to draw the selection.
          { timeout: 20_000 },
        )
        .then(
          () => true,
          () => false,
        );
    await screen.locator('.sample-row').first().focus();
    let walked = true;
    // The first ↓ selects the first row, where the focus already is.
    for (let i = 0; i <= 12 && walked; i += 1) {
      await page.keyboard.press('ArrowDown');
      walked = await followed(i);
    }
    check(walked, `the focus follows the selection down the list (${JSON.stringify(await stop())})`);
    const inSight = await page.evaluate(() => {
      const list = document.querySelector('.sample-list')?.getBoundingClientRect();
      const row = document.activeElement?.getBoundingClientRect();
      return { scrolled: document.querySelector('.sample-list')?.scrollTop ?? 0, inView: !!list && !!row && row.top >= list.top - 1 && row.bottom <= list.bottom + 1 };
    });
    check(inSight.scrolled > 0 && inSight.inView, `the list scrolls to keep the focused row in view (${JSON.stringify(inSight)})`);
    await page.keyboard.press('ArrowUp');
    check(await followed(11), `the focus follows the selection up the list (${JSON.stringify(await stop())})`);
    // End and PageDown scroll the list away from the focused row, which the list draws on; the next ↓ still carries
    // the focus to the next row rather than dropping it to the page as the row it was on goes.
    await page.keyboard.press('End');
    await page.waitForFunction(() => (document.querySelector('.sample-list')?.scrollTop ?? 0) > 11 * 46, null, { timeout: 5_000 });
    await page.keyboard.press('ArrowDown');
    check(await followed(12), `after End scrolls the list away, ↓ still carries the focus to the next row (${JSON.stringify(await stop())})`);
    // Each row says its place among all the sounds shown, not among the few drawn.
    const place = await page.evaluate(() => {
      const focused = document.activeElement;
      return { at: focused?.getAttribute('aria-posinset'), of: focused?.getAttribute('aria-setsize'), shown: document.querySelector('.sample-list-box')?.getAttribute('data-shown'), drawn: document.querySelectorAll('.sample-row').length };
    });
    check(place.at === '13' && place.of === place.shown && Number(place.shown) > place.drawn, `a row is announced at its place among every sound shown (${JSON.stringify(place)})`);
    await page.keyboard.press('ArrowUp');
    check(await followed(11), `and ↑ takes it back (${JSON.stringify(await stop())})`);
    await beforeList.focus();
    await page.keyboard.press('Tab');
    const back = await stop();
    check(back.isRow && back.selected === 'true' && back.top === `${11 * 46}px`, `Tab comes back to the list at its selected row (${JSON.stringify(back)})`);

    // 2. Filtered by class: the chip's count is what the list then holds, every row of that class. The kicks when
    // the scan heard any, else the one-shot class it heard most of: which class a sound is heard as is the model's
    // call, not this test's.
    const chips = screen.getByRole('group', { name: 'Types' });
    const heard = new Map();
    for (const text of await chips.getByRole('button').allTextContents()) {
      const chip = /^(.+) (\d+)$/.exec(text.trim());
      const shot = chip && ONE_SHOT_CLASSES.find((c) => c.name === chip[1]);
      if (shot) heard.set(shot, Number(chip[2]));
    }
    const [shot, count] = [...heard].sort((a, b) => Number(b[0].id === 'kick') - Number(a[0].id === 'kick') || b[1] - a[1])[0] ?? [];
    check(shot !== undefined, `the scan heard one-shots of some class (${[...heard].map(([c, n]) => `${c.name} ${n}`).join(', ')})`);
    await chips.getByRole('button', { name: `${shot.name} ${count}`, exact: true }).click();
    await page.waitForFunction((n) => document.querySelector('.sample-list-box')?.getAttribute('data-shown') === String(n), count, { timeout: SAFETY_MS });
    const classes = await screen.locator('select.sample-class').evaluateAll((selects) => selects.map((s) => s.value));
    check(classes.length > 0 && classes.every((c) => c === shot.id), `the filtered list holds only that class (${shot.name} ${count}: ${[...new Set(classes)].join(', ')})`);
    // Retyped out of the filtered list, a sound takes its focused type select with it: the row that comes into its
    // place takes the focus. Then it is typed back as it was heard, which takes the correction away again.
    if (count >= 2) {
      const other = ONE_SHOT_CLASSES.find((c) => c.id !== shot.id && c.id !== 'vocalChop') ?? ONE_SHOT_CLASSES[0];
      const leaving = screen.locator('select.sample-class').first();
      const label = (await leaving.getAttribute('aria-label')) ?? '';
      await leaving.focus();
      await leaving.selectOption(other.id);
      await page.waitForFunction((n) => document.querySelector('.sample-list-box')?.getAttribute('data-shown') === String(n), count - 1, { timeout: SAFETY_MS });
      const tookIt = await page
        .waitForFunction(() => document.activeElement?.classList.contains('sample-row') === true);
      check(tookIt, `a row retyped out of the filtered list leaves the focus on the row in its place (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
      // The chips add their class to the filter and take it away again.
      const otherChip = chips.getByRole('button', { name: new RegExp(`^${other.name} \\d+$`) });
      await otherChip.click();
      await screen.getByRole('combobox', { name: label, exact: true }).selectOption(shot.id);
      await otherChip.click();
      await page.waitForFunction((n) => document.querySelector('.sample-list-box')?.getAttribute('data-shown') === String(n), count, { timeout: SAFETY_MS });
    }
    await screen.getByRole('searchbox', { name: 'Search the samples' }).fill('pack');
    await page.waitForFunction(() => Number(document.querySelector('.sample-list-box')?.getAttribute('data-shown')) >= 1, null, { timeout: SAFETY_MS });
    const output = screen.getByRole('combobox', { name: /^Output/ });
    await output.focus();
    check(((await output.locator('option').first().textContent()) ?? '').startsWith('System default'), 'the output select offers the system default');
    await shotsAtBothSizes(page, 'list', screen.locator('.sample-list-box'));

    // 3. A sound of that class and its complementary sounds, each pick with its reasons.
    const rowNames = await screen.locator('.sample-row .sample-path').allTextContents();
    await screen.locator('.sample-row').first().click();
    const detail = screen.getByRole('region', { name: 'Selected sample' });
    await detail.waitFor({ timeout: SAFETY_MS });
    if (rowNames.length > 1) {
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction((name) => document.querySelector('.sample-row.selected .sample-path')?.textContent === name, rowNames[1], { timeout: SAFETY_MS });
      check((await detail.locator('.sample-path-full').textContent())?.endsWith(rowNames[1]) === true, '↓ selects the next sample');
      await page.keyboard.press('ArrowUp');
      await page.waitForFunction((name) => document.querySelector('.sample-row.selected .sample-path')?.textContent === name, rowNames[0], { timeout: SAFETY_MS });
    }
    await detail.getByRole('button', { name: 'Complementary sounds' }).click();
    const panel = screen.getByRole('region', { name: 'Complementary sounds' });
    await panel.getByRole('button', { name: 'Complete', exact: true }).click();
    const picks = panel.locator('.pick');
    await picks.first().waitFor({ timeout: SAFETY_MS });
    const reasons = await panel.locator('.pick').evaluateAll((all) => all.map((pick) => [...pick.querySelectorAll('.pick-reasons li')].map((li) => li.textContent)));
    check(reasons.length > 0 && reasons.every((list) => list.length >= 2), `every pick to complete the ${shot.name.toLowerCase()} gives its reasons (${reasons.length} picks: ${reasons[0]?.join(' / ')})`);
    const roles = await panel.locator('.pick-group h3').allTextContents();
    check(roles.length > 0 && roles.every((role) => role.startsWith('Adds ') || role === 'Fills a gap'), `the picks are grouped by role (${roles.join(', ')})`);
    await panel.locator('.pick-stack').first().click();
    check((await panel.getByRole('button', { name: 'Play together' }).count()) === 1, 'a stacked pick makes Play into Play together');
    await panel.getByRole('textbox', { name: 'Name this combination' }).fill(`${shot.name} and friends`);
    await panel.getByRole('button', { name: 'Save collection' }).click();
    await waitOrAlert(page, panel, panel.getByText('Saved', { exact: true }), 'the combination is saved', SAFETY_MS);
    check((await screen.getByRole('region', { name: 'Collections' }).getByText(`${shot.name} and friends`).count()) === 1, 'the collection is listed');
    await shotsAtBothSizes(page, 'complements', panel);
    await panel.getByRole('button', { name: 'Close complementary sounds' }).click();

    // 4. Organised into a copy, found on disk; the library untouched.
    const organise = screen.getByRole('region', { name: 'Organise' });
    await organise.getByRole('button', { name: 'Choose where the new folder goes' }).click();
    await typePath(page, 'Choose where to save the session', destination);
    await organise.getByRole('button', { name: 'Preview', exact: true }).click();
    const plan = organise.getByRole('region', { name: 'Preview' }).or(organise.locator('.organise-plan'));
    await waitOrAlert(page, organise, plan.first(), 'the organise is previewed', WORK_MS);
    const planned = (await organise.locator('.organise-plan > p').first().textContent()) ?? '';
    check(/^\d+ samples to copy · /.test(planned), `the preview counts what will be copied (${planned})`);
    const previewed = await resultTold(page, 'Preview', `Preview: ${planned}`);
    check(previewed.focused && previewed.told, `the preview is told and its heading takes the focus the busy Preview button left (${JSON.stringify(previewed)})`);
    await shotsAtBothSizes(page, 'organise', organise);
    // The question takes the focus as it appears; Escape cancels it and gives the focus back to the button that asked.
    await organise.getByRole('button', { name: 'Copy into new folder' }).press('Enter');
    await page.waitForFunction(() => document.activeElement?.closest('.confirm') !== null, null, { timeout: 5_000 }).catch(() => undefined);
    const asked = await page.evaluate(() => ({ focused: document.activeElement?.textContent ?? '', group: document.activeElement?.closest('[role="group"]')?.getAttribute('aria-label') ?? '' }));
    check(/^Copy \d+ samples\?$/.test(asked.focused) && asked.group === asked.focused, `the question before the copy takes the focus (${JSON.stringify(asked)})`);
    await page.keyboard.press('Escape');
    await organise.getByRole('button', { name: 'Copy now' }).waitFor({ state: 'detached', timeout: SAFETY_MS });
    const backAtAsker = await comesTrue(page, () => document.activeElement?.textContent === 'Copy into new folder');
    check(backAtAsker, `Escape cancels the question and the focus is back on the button that asked (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    await organise.getByRole('button', { name: 'Copy into new folder' }).click();
    await organise.getByRole('button', { name: 'Copy now' }).click();
    const done = organise.getByRole('region', { name: 'Organised' });
    await waitOrAlert(page, screen, done, 'the library is organised into a copy', WORK_MS);
    const folder = ((await done.locator('[data-organised="folder"]').textContent()) ?? '').trim();
    check(path.dirname(folder) === destination && existsSync(folder), `the new folder is in the destination (${folder})`);
    const copied = readdirSync(folder, { recursive: true }).map(String).filter((name) => name.endsWith('.wav'));
    check(copied.length > 0 && copied.length <= sounds.length, `the new folder holds the copied sounds (${copied.length})`);
    check(readdirSync(folder).some((name) => /^(Kicks|Snares|Hats|Percussion|Loops|Other|FX|Claps|808s|Vocal Chops)$/.test(name)), 'the copy has a folder per type');
    check(readdirSync(library, { recursive: true }).map(String).filter((name) => name.endsWith('.wav')).length === sounds.length, 'the library itself is untouched');
    check(((await done.getByRole('heading').textContent()) ?? '') === 'Library organised into a new folder', 'the screen says the copy was made');
    const organised = await resultTold(page, 'Library organised into a new folder', 'Library organised into a new folder. ');
    check(organised.focused && organised.told, `the copy made is told and its heading takes the focus the question left (${JSON.stringify(organised)})`);

    // 5. Undone: the copy is gone.
    await done.getByRole('button', { name: 'Undo', exact: true }).click();
    await organise.getByRole('button', { name: 'Remove the copy' }).click();
    await waitOrAlert(page, organise, organise.getByText(/^Undone: \d+ files Vorn copied were removed\./), 'the copy is undone', WORK_MS);
    check(!existsSync(folder), 'the new folder is gone from disk');
    const undone = await resultTold(page, 'Organising undone', 'Undone: ');
    check(undone.focused && undone.told, `the undo is told and its heading takes the focus the question left (${JSON.stringify(undone)})`);

    // 6. Organised in place, the list following the files, then every file put back.
    const before = readdirSync(library, { recursive: true }).map(String).filter((name) => name.endsWith('.wav')).sort();
    await organise.getByRole('radio', { name: 'In place' }).check();
    await organise.getByRole('button', { name: 'Preview', exact: true }).click();
    await waitOrAlert(page, organise, organise.locator('.organise-plan'), 'the in-place organise is previewed', WORK_MS);
    const moving = (await organise.locator('.organise-plan > p').first().textContent()) ?? '';
    check(/^\d+ files to move or rename/.test(moving), `the preview counts the files to move (${moving})`);
    await organise.getByRole('button', { name: 'Organise library' }).click();
    await organise.getByRole('button', { name: 'Organise now' }).click();
    const moved = organise.getByRole('region', { name: 'Organised' });
    await waitOrAlert(page, screen, moved, 'the library is organised in place', WORK_MS);
    check(((await moved.getByRole('heading').textContent()) ?? '') === 'Library organised', 'the screen says the library was organised');
    check(existsSync(path.join(library, shot.folder)), `the ${shot.name.toLowerCase()} sounds are in a folder of their own (${shot.folder})`);
    await screen.getByRole('searchbox', { name: 'Search the samples' }).fill('');
    const listed = await screen.locator('.sample-row .sample-path').allTextContents();
    check(listed.length > 0 && listed.every((rel) => existsSync(path.join(library, rel))), `the list shows the files where they now are (${listed[0]})`);
    await moved.getByRole('button', { name: 'Undo', exact: true }).click();
    await organise.getByRole('button', { name: 'Put files back' }).click();
    await waitOrAlert(page, organise, organise.getByText(/^Undone: \d+ files back as they were\./), 'the in-place organise is undone', WORK_MS);
    const after = readdirSync(library, { recursive: true }).map(String).filter((name) => name.endsWith('.wav')).sort();
    check(JSON.stringify(after) === JSON.stringify(before), 'every file is back with its old name and place');
    const relisted = await screen.locator('.sample-row .sample-path').allTextContents();
    check(relisted.every((rel) => existsSync(path.join(library, rel))), 'the list follows the files back');

    // 7. The Library screen searches what was scanned.
    await nav(page, 'Library').click();
    const libraryScreen = page.locator('[data-screen-body="library"]');
    const loaded = libraryScreen.getByText(/^\d+ files? across \d+ projects?, searchable/);
    await waitOrAlert(page, libraryScreen, loaded, 'the library index loads', WORK_MS);
    const search = libraryScreen.getByRole('searchbox', { name: 'Search the library' });
    const loops = sounds.filter((name) => name.startsWith('Loops ')).length;
    await search.fill('loops');
    await page.waitForFunction((n) => document.querySelectorAll('.library-row').length === n, loops, { timeout: SAFETY_MS });
    const paths = await libraryScreen.locator('.library-path').allTextContents();
    check(loops > 0 && paths.every((p) => /\/ Loops \d+\//.test(p)), `the search finds every loop of the library and nothing else (${paths.length} of ${loops})`);
    const loopTempo = (await libraryScreen.locator('.library-tempo').allTextContents()).map((t) => Number.parseInt(t, 10)).find((n) => Number.isFinite(n));
    check(loopTempo !== undefined, `the loops are listed with their tempo (${loopTempo})`);
    await search.fill(`${loopTempo} bpm`);
    await page.waitForFunction(
      (n) => {
        const tempos = [...document.querySelectorAll('.library-row .library-tempo')].map((e) => Number.parseInt(e.textContent ?? '', 10));
        return tempos.length > 0 && tempos.every((t) => Math.abs(t - n) <= 2);
      },
      loopTempo,
      { timeout: SAFETY_MS },
    );
    const near = (await libraryScreen.locator('.library-tempo').allTextContents()).map((t) => Number.parseInt(t, 10));
    check(near.every((t) => Math.abs(t - loopTempo) <= 2), `a tempo search keeps only sounds within 2 BPM of ${loopTempo} (${[...new Set(near)].join(', ')})`);
    await search.fill('zzz-nothing-like-it');
    await libraryScreen.getByText('Nothing matches that.').waitFor({ timeout: SAFETY_MS });
    await search.fill('loop');
    await page.waitForFunction(() => document.querySelectorAll('.library-row').length > 0, null, { timeout: SAFETY_MS });
    const firstRow = libraryScreen.locator('.library-row').first();
    const starred = ((await firstRow.locator('.library-title').textContent()) ?? '').trim();
    const secondRow = libraryScreen.locator('.library-row').nth(1);
    const dropped = ((await secondRow.locator('.library-title').textContent()) ?? '').trim();
    await firstRow.getByRole('button', { name: `Add ${starred} to favourites` }).click();
    await secondRow.getByRole('button', { name: `Add ${dropped} to favourites` }).click();
    // The search's count is said; the tabs are one stop of the Tab key, the arrow keys going from one to the other.
    const foundText = (await libraryScreen.locator('[data-library-found]').textContent()) ?? '';
    const rowsShown = await libraryScreen.locator('.library-row').count();
    // Each row's buttons say which sound they act on: a screen reader's list of buttons, or a voice saying one, can
    // tell the rows' Matches, Explorer and Open project apart.
    const rowButtonNames = await libraryScreen.locator('.library-row button').evaluateAll((buttons) => buttons.map((button) => button.getAttribute('aria-label') ?? button.textContent ?? ''));
    const repeated = rowButtonNames.filter((name, index) => rowButtonNames.indexOf(name) !== index);
    check(rowsShown > 1 && repeated.length === 0, `no two buttons of the rows have one name (${[...new Set(repeated)].join(', ')})`);
    check(foundText === `${rowsShown} sounds found.` || foundText.startsWith(`More than ${rowsShown} sounds found`), `the search says how many sounds it found (${foundText}, ${rowsShown} shown)`);
    const tabStops = await libraryScreen.getByRole('tab').evaluateAll((tabs) => tabs.map((tab) => tab.tabIndex));
    check(tabStops.join() === '0,-1', `only the chosen tab is a stop of the Tab key (${tabStops.join()})`);
    await libraryScreen.getByRole('tab', { name: 'All sounds' }).press('ArrowRight');
    await page.waitForFunction(() => document.querySelectorAll('.library-row').length === 2, null, { timeout: SAFETY_MS });
    const onFavourites = await page.evaluate(() => document.activeElement?.getAttribute('role') === 'tab' && document.activeElement.getAttribute('aria-selected') === 'true' && document.activeElement.textContent);
    check(onFavourites === 'Favourites 2', `→ goes to the Favourites tab and shows it (${onFavourites})`);
    // A sound's matches open above the list: their heading takes the focus, and Close gives it back to the row's Matches.
    const droppedRow = libraryScreen.locator('.library-row', { has: page.locator('.library-title', { hasText: dropped }) });
    await droppedRow.getByRole('button', { name: /^Matches of / }).press('Enter');
    const matchesHeading = await comesTrue(page, (name) => document.activeElement?.tagName === 'H2' && document.activeElement.textContent === `Matches for ${name}`, dropped);
    check(matchesHeading, `the matches' heading takes the focus (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    await libraryScreen.locator('.library-matches').getByRole('button', { name: 'Close', exact: true }).press('Enter');
    const backAtMatches = await comesTrue(page, () => document.activeElement?.textContent === 'Matches' && document.activeElement.closest('.library-row') !== null);
    check(backAtMatches, `Close gives the focus back to the row's Matches (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    // Unstarred on the Favourites tab, the row goes with its focused star: the star of the row left takes the focus,
    // and the removal is said.
    await droppedRow.getByRole('button', { name: `Remove ${dropped} from favourites` }).press('Space');
    await page.waitForFunction(() => document.querySelectorAll('.library-row').length === 1, null, { timeout: SAFETY_MS });
    const unstarTold = await comesTrue(page, (name) => document.activeElement?.classList.contains('favourite-star') === true && document.getElementById('announcer')?.textContent === `Removed ${name} from favourites.`, dropped);
    check(unstarTold, `the next favourite's star takes the focus and the removal is said (${await page.evaluate(() => [document.getElementById('announcer')?.textContent, document.activeElement?.outerHTML.slice(0, 80)].join(' | '))})`);
    check(((await libraryScreen.locator('.library-title').first().textContent()) ?? '').trim() === starred, `the starred sound is kept in the favourites (${starred})`);
    await search.fill('');
    await libraryScreen.getByRole('tab', { name: 'All sounds' }).click();
    await search.fill('loop');
    await shotsAtBothSizes(page, 'library', libraryScreen);

    const banner = await errorBanner(page);
    check(banner === null, `no error banner shows (got "${banner}")`);
    check(errors.length === 0, `the page raised and logged no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
