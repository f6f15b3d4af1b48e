// The Cutdowns screen in a real browser against the real program in serve mode. A generated song of twelve stems (the
// repository's song maker) is opened on the screen and previewed at 60, 30 and 15 s on its bar map, the edits found
// told with their heading taking the focus; one edit is auditioned (the program's player, or the page's own where the
// program has no output device), another edit is asked for, a moment is marked with a word; the cutdowns are made,
// their folder is found on disk with its files, then undone and found gone. Screenshots of the screen in both themes at
// 1360×860 and 1024×700 go into the build tree.
//
//   node cutdowns.mjs --program PATH/vorn-audio --song-maker PATH/vorn_make_song --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Any error the page raises or
// logs fails the run. Every wait is on a condition; the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { layoutFaults } from './layout_faults.mjs';
import { argument, check, comesTrue, errorBanner, finish, launchBrowser, main, openPage, resultTold, skipWelcome, startProgram, switchTheme, themeOf, turnGuidesOff, waitOrAlert } from './harness.mjs';

const SAFETY_MS = 30_000;
const WORK_MS = 150_000;
const WHOLE_RUN_MS = 290_000;
const TITLE = 'Harbour Lights';
const TEST_DEVICE = 'Test Out';
const SPEC_NAME = 'Harbour Sync Library';
const SPEC_PATTERN = '{title} - {version}';

const program = argument('--program');
const songMaker = argument('--song-maker');
const shots = argument('--out');

// A spec a library sent: the program's own sync-library example, named by the library and naming files its way.
function writeSpec(home) {
  const examples = spawnSync(program, ['invoke', 'delivery_examples', '{}'], { encoding: 'utf8', env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') } });
  if (examples.status !== 0) throw new Error(`the program could not list its example specs: ${examples.stderr}`);
  const example = JSON.parse(examples.stdout).find((spec) => spec.name.startsWith('Sync library'));
  if (!example) throw new Error('the program has no sync library example spec');
  const spec = { ...example, name: SPEC_NAME, naming: { pattern: SPEC_PATTERN, includeStems: false } };
  const folder = path.join(home, 'Briefs');
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${SPEC_NAME}.vornspec`);
  writeFileSync(file, JSON.stringify(spec, null, 2));
  return file;
}

function makeSong(home) {
  const made = spawnSync(songMaker, [home, TITLE], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`the song maker could not make the song: ${made.stderr}`);
  return realpathSync(path.join(home, TITLE));
}

// Whether a waveform's canvas shows an outline rather than the flat line drawn while there is none: more painted
// pixels than three rows' worth.
function outlined(strip) {
  const canvas = strip.querySelector('canvas');
  const context = canvas?.getContext('2d');
  if (!canvas || !context || canvas.width === 0) return false;
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) painted += 1;
  return painted > canvas.width * 3;
}

async function checkOutlined(page, strip, what) {
  const handle = await strip.elementHandle({ timeout: SAFETY_MS });
  await page.waitForFunction(outlined, handle, { timeout: SAFETY_MS }).catch(() => undefined);
  check(await handle.evaluate(outlined), what);
}

function nav(page, name) {
  return page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
}

// Screenshots at both window sizes, in both themes, with `shown` in view, each read for text run over or cut off;
// the page is left as it was.
async function shotsAtBothSizes(page, name, shown) {
  const before = page.viewportSize();
  const first = await themeOf(page);
  for (const size of [
    { width: 1360, height: 860 },
    { width: 1024, height: 700 },
  ]) {
    await page.setViewportSize(size);
    await shown.evaluate((element) => element.scrollIntoView({ block: 'start' }));
    for (const theme of ['dark', 'light']) {
      await switchTheme(page, theme);
      await page.screenshot({ path: path.join(shots, `cutdowns-${name}-${size.width}-${theme}.png`) });
      const faults = await page.evaluate(layoutFaults);
      check(faults.length === 0, `no text of the ${name} view runs over another or is cut off at ${size.width}×${size.height}, ${theme} (${faults.join('; ')})`);
    }
  }
  await switchTheme(page, first);
  if (before) await page.setViewportSize(before);
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-cut-'));
  const song = makeSong(home);
  check(readdirSync(song).filter((name) => name.endsWith('.wav')).length === 12, 'the song maker wrote twelve stems');
  // The program plays through its made-up test device, so the auditions go through its own player as on a machine
  // with a sound card.
  const { child, address } = startProgram(program, home, { VORN_TEST_OUTPUT: TEST_DEVICE });
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} ${message.location().url ?? ''}`);
    });
    await page.setViewportSize({ width: 1360, height: 860 });
    await skipWelcome(page, SAFETY_MS);
    await turnGuidesOff(page);

    // 1. No folder yet: the screen asks for the stems, and the folder chosen is scanned on this screen.
    await nav(page, 'Cutdowns').click();
    const screen = page.locator('[data-screen-body="cutdowns"]');
    await screen.getByRole('heading', { name: "Choose a track's stems" }).waitFor({ timeout: SAFETY_MS });
    await screen.getByRole('button', { name: 'Choose a folder of stems' }).click();
    const dialog = page.getByRole('dialog', { name: 'Choose a folder of stems' });
    await dialog.waitFor({ timeout: SAFETY_MS });
    await dialog.getByRole('textbox').fill(song);
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();
    await screen.getByText(`Cutdowns / ${TITLE}`).waitFor({ timeout: SAFETY_MS });
    await screen.getByText(/^12 stems loaded/).waitFor({ timeout: WORK_MS });
    await page.waitForFunction(() => !document.querySelector('[data-screen-body="cutdowns"] .cut-stems summary')?.textContent?.includes('still reading'), null, { timeout: WORK_MS });

    // 2. The edits at 60, 30 and 15 s on the song's bar map.
    const find = screen.getByRole('button', { name: 'Find edits', exact: true });
    await find.click();
    const card = (length) => screen.getByRole('region', { name: `${length} s edit` });
    await waitOrAlert(page, screen, card(15), 'the edits are found', WORK_MS);
    for (const length of [60, 30, 15]) check(await card(length).isVisible(), `the ${length} s length has its card`);
    const chips = (await screen.locator('.cut-chips').textContent()) ?? '';
    check(chips.includes('120 BPM') && chips.includes('4/4') && chips.includes('12 stems'), `the head names the tempo, meter and stems (${chips})`);
    const map = screen.getByRole('list', { name: 'Song map' });
    check((await map.locator('li').count()) >= 4, 'the song map shows the sections');
    check((await map.getByText('Hook', { exact: true }).count()) >= 1, 'the chorus that comes back is named the hook');
    const bars30 = (await card(30).locator('.cut-bars').textContent()) ?? '';
    check(/^Bars \d+-\d+/.test(bars30) && bars30.includes('lands on 30 s'), `the 30 s edit names its bars (${bars30})`);
    check((await screen.getByRole('button', { name: 'Find edits again' }).count()) === 1, 'Find edits turns into Find edits again');
    // The Find button was taken from the focus while it listened: the result's heading takes it, and says the edits found.
    const found = await resultTold(page, 'Edits found', 'Found edits for ');
    check(found.focused, `the found edits' heading takes the focus the page was left with (${found.held})`);
    check(found.told, 'the edits found are announced');

    // 3. One edit auditioned: the made edit's joins are judged, and it plays under its own label.
    await card(30).getByRole('button', { name: 'Listen (Full)' }).press('Enter');
    await waitOrAlert(page, screen, card(30).locator('.cut-summary').first(), 'the 30 s edit is auditioned', WORK_MS);
    // Started from the keyboard: the button, taken from the focus while it cut, is its Stop now and has the focus back,
    // and the playing is said.
    const listening = await comesTrue(page, () => document.activeElement?.textContent === 'Stop' && document.getElementById('announcer')?.textContent === 'Playing the 30 s cutdown · Full.');
    check(listening, `the audition's Stop has the focus and the playing is said (${await page.evaluate(() => [document.getElementById('announcer')?.textContent, document.activeElement?.outerHTML.slice(0, 80)].join(' | '))})`);
    const summary = (await card(30).locator('.cut-summary').first().textContent()) ?? '';
    check(/^(One stretch, no joins\.|The join passes|Both joins pass|All \d+ joins pass|\d+ of \d+ joins need a listen\.)/.test(summary), `the heard edit says how its joins did (${summary})`);
    const playing = page.locator('.transport .transport-title');
    await playing.waitFor({ timeout: SAFETY_MS });
    check((await playing.textContent()) === '30 s cutdown · Full', 'the audition plays labelled "30 s cutdown · Full"');
    const detail = page.locator('.transport .transport-detail');
    await page.waitForFunction(() => document.querySelector('.transport .transport-detail')?.textContent?.startsWith('Output: '), null, { timeout: SAFETY_MS }).catch(() => undefined);
    check((await detail.textContent()) === `Output: ${TEST_DEVICE}`, `the audition plays through the program's player and its test device, not the page's own audio (${await detail.textContent()})`);
    const heardWave = card(30).locator('.cut-heard-wave .waveform');
    await heardWave.waitFor({ timeout: SAFETY_MS });
    check((await heardWave.getAttribute('aria-label')) === 'Waveform of the 30 s edit heard', 'the heard edit has its waveform');
    await checkOutlined(page, heardWave, "the heard edit's waveform is the program's outline of it");

    // 4. A moment marked while it plays, then given a word; the mark is listed under the edit.
    const markIt = card(30).getByRole('button', { name: 'Mark it' });
    await markIt.waitFor({ timeout: SAFETY_MS });
    // A moment into the edit; the checks above may have taken seconds on a busy machine, so the mark may fall
    // anywhere in the 30 s it plays.
    await page.waitForTimeout(600);
    await markIt.click();
    const prompt = card(30).getByRole('group', { name: 'What was it?' });
    await waitOrAlert(page, screen, prompt, 'the mark asks what it was', SAFETY_MS);
    check(/^Marked at 0:[0-2]\d\.\d\. What was it\?/.test((await prompt.textContent()) ?? ''), 'the prompt names the marked moment');
    await prompt.getByRole('button', { name: 'ending', exact: true }).click();
    await screen.getByText('Marked as ending.').waitFor({ timeout: SAFETY_MS });
    const marks = (await card(30).locator('.cut-marks').textContent()) ?? '';
    check(/^Your marks: 0:[0-2]\d\.\d ending/.test(marks), `the marks of the edit list the new one with its word (${marks})`);

    // 5. Another edit asked for: an edit Vorn offers and plays, or the sentence why there is none.
    const radiosBefore = await card(60).getByRole('radio').count();
    await card(60).getByRole('button', { name: 'Any other edit' }).click();
    const offered = card(60).getByRole('radio', { name: /· bars \d+-\d+/ });
    const none = card(60).locator('p[role="status"]');
    await Promise.race([offered.first().waitFor({ timeout: WORK_MS }), none.waitFor({ timeout: WORK_MS })]);
    if ((await offered.count()) > 0) {
      check((await card(60).getByRole('radio').count()) === radiosBefore + 1, 'the other edit joins the choices');
      check(await offered.first().isChecked(), 'the other edit is selected');
    } else {
      const said = (await none.textContent()) ?? '';
      check(said.length > 20, `no other edit is said in a sentence (${said})`);
    }
    await shotsAtBothSizes(page, 'map', map);
    await shotsAtBothSizes(page, 'edits', card(30));

    // 6. Named and checked by a spec the library sent, chosen in the spec dialog.
    const specFile = writeSpec(home);
    const whatToMake = screen.locator('fieldset.cut-make');
    await whatToMake.getByRole('button', { name: 'Name and check them by a spec…' }).click();
    const specDialog = page.getByRole('dialog', { name: 'Open a spec you were given' });
    await specDialog.waitFor({ timeout: SAFETY_MS });
    await specDialog.getByRole('textbox').fill(specFile);
    await specDialog.getByRole('button', { name: 'Open', exact: true }).click();
    await waitOrAlert(page, screen, whatToMake.getByText(`Named and checked by ${SPEC_NAME} (${SPEC_PATTERN}).`), 'the chosen spec is named under What to make', SAFETY_MS);
    check(await whatToMake.getByRole('button', { name: 'No spec', exact: true }).isVisible(), 'the spec can be dropped again');

    // 7. The cutdowns made beside the stems, named by the spec and checked against it, found on disk.
    const make = screen.getByRole('button', { name: /^Make \d cutdowns?$/ });
    check(((await screen.locator('.cut-go p').first().textContent()) ?? '').startsWith('3 cutdowns × Full, Instrumental and Underscore'), 'the go row counts three cutdowns in three mixes');
    await make.click();
    const made = screen.getByRole('region', { name: 'Cutdowns made' });
    await waitOrAlert(page, screen, made, 'the cutdowns are made', WORK_MS);
    const madeTold = await resultTold(page, '3 cutdowns made', '3 cutdowns made. ');
    check(madeTold.focused && madeTold.told, `the made view's heading takes the focus and is said (focus on ${madeTold.held})`);
    const folder = ((await made.locator('[data-made="folder"]').textContent()) ?? '').trim();
    check(path.dirname(folder) === path.dirname(song), `the cutdowns folder is beside the stems (${folder})`);
    check(existsSync(folder), 'the cutdowns folder is on disk');
    const written = readdirSync(folder, { recursive: true }).map(String);
    check(written.some((name) => /30s?/.test(name) && name.endsWith('.wav')), `the folder holds a 30 s cutdown (${written.slice(0, 6).join(', ')})`);
    check(written.includes('Cutdowns edit list.csv'), 'the folder holds the edit list');
    const cuts = written.filter((name) => name.endsWith('.wav') && !name.includes('/') && !name.includes(path.sep));
    check(cuts.length > 0 && cuts.every((name) => name.startsWith(`${TITLE} - `)), `the cutdowns are named by the spec's pattern (${cuts.slice(0, 4).join(', ')})`);
    const lead = (await made.locator('p').first().textContent()) ?? '';
    check(lead.includes(` Checked against ${SPEC_NAME}: `), `the made view says how the check against the spec went (${lead})`);
    check(((await made.getByRole('heading').first().textContent()) ?? '') === '3 cutdowns made', 'the made view counts the cutdowns');
    const madeFiles = made.getByRole('list', { name: 'Made files' });
    const played = (await madeFiles.getByRole('button').first().getAttribute('aria-label')) ?? '';
    check(played.startsWith('Play ') && !played.includes('/'), `each made file is offered to play by its name (${played})`);
    await madeFiles.getByRole('button').first().click();
    await page.waitForFunction((name) => document.querySelector('.transport .transport-title')?.textContent === name, played.slice('Play '.length), { timeout: SAFETY_MS });
    check((await madeFiles.getByRole('button', { name: `Stop ${played.slice('Play '.length)}` }).count()) === 1, 'a made file plays under its own name, and its button turns to Stop');
    check((await detail.textContent()) === `Output: ${TEST_DEVICE}`, "a made file plays through the program's player too");
    await checkOutlined(page, madeFiles.locator('.waveform').first(), "a made file's waveform is the program's outline of it");
    await shotsAtBothSizes(page, 'made', made.getByRole('heading').first());

    // What next: Send stems opens the Deliver screen in its stems mode; coming back shows the made cutdowns at once.
    await screen.getByRole('region', { name: 'What next?' }).getByRole('button', { name: 'Send stems', exact: true }).click();
    const deliver = page.locator('[data-screen-body="deliver"]');
    await deliver.waitFor({ timeout: SAFETY_MS });
    check((await deliver.getByRole('radio', { name: 'Send stems' }).getAttribute('aria-checked')) === 'true', 'Send stems opens the Deliver screen in its stems mode');
    await nav(page, 'Cutdowns').click();
    await made.waitFor({ timeout: SAFETY_MS });
    check(((await made.locator('[data-made="folder"]').textContent()) ?? '').trim() === folder, 'back on Cutdowns, the made cutdowns show again');

    // 8. Undone: the folder is gone and the screen is back at the edits.
    await made.getByRole('button', { name: 'Undo', exact: true }).click();
    await screen.getByText('The cutdowns folder was removed. Nothing else was touched.').waitFor({ timeout: SAFETY_MS });
    // The Undo button went with the made view: the line that tells of the undo holds the focus, and is said.
    const undoSaid = 'The cutdowns folder was removed. Nothing else was touched.';
    const undoFocused = await page
      .waitForFunction((text) => document.activeElement?.textContent === text, undoSaid, { timeout: SAFETY_MS })
      .then(() => true, () => false);
    const undoTold = await page
      .waitForFunction((text) => document.getElementById('announcer')?.textContent === text, undoSaid, { timeout: SAFETY_MS })
      .then(() => true, () => false);
    check(undoFocused && undoTold, 'after Undo the focus is on the line that says what was undone, and the line is said');
    check(!existsSync(folder), 'the cutdowns folder is gone from disk');
    check(await card(30).isVisible(), 'the screen is back at the edits');
    check(existsSync(path.join(song, 'Bass.wav')), 'the stems are still there');

    const banner = await errorBanner(page);
    check(banner === null, `no error banner shows (got "${banner}")`);
    check(errors.length === 0, `the page raised and logged no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
