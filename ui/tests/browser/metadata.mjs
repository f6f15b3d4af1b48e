// The Metadata screen in a real browser against the real program in serve mode. A folder of finished files made
// with ffmpeg (a tagged FLAC, a tagged MP3 and an untagged WAV) is opened on the screen; listening to every file
// shown stops when the screen is left; a cell is edited and a bad code is marked; the sheet is exported; the tags
// are written into copies (no other folder can be chosen meanwhile), read back from the copies with ffprobe, and
// the copies are undone; one original is tagged in place and put back (Undo off while it runs); a CSV sheet is
// brought in; a delivery folder is made and taken back. A scanned folder of stems shows the track-details strip on
// Send stems, whose "Review track details first" leads to the song's details, which once confirmed turn the strip
// to its confirmed words. Screenshots of both, in both themes, go into the build tree.
//
//   node metadata.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Any error the page raises or
// logs fails the run. Every wait is on a condition; the timeouts are safety nets only.

import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, comesTrue, errorBanner, finish, launchBrowser, main, openPage, skipGuide, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 30_000;
const WHOLE_RUN_MS = 170_000;

const program = argument('--program');
const shots = argument('--out');

const FLAC = 'Night Drive (Full Mix).flac';
const MP3 = 'Night Drive (Instrumental).mp3';
const WAV = 'Night Drive (30s).wav';

function run_(command, args, what) {
  const made = spawnSync(command, args, { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`${command} could not make ${what}: ${made.stderr}`);
  return made.stdout;
}

function tone(file, seconds, frequency, tags) {
  const metadata = Object.entries(tags).flatMap(([key, value]) => ['-metadata', `${key}=${value}`]);
  run_('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}:sample_rate=44100`, ...metadata, '-y', file], path.basename(file));
}

function makeMasters(home) {
  const folder = path.join(home, 'Night Drive Masters');
  mkdirSync(folder, { recursive: true });
  tone(path.join(folder, FLAC), 1.5, 220, { title: 'Night Drive', artist: 'The Night Shift', genre: 'Synthwave' });
  tone(path.join(folder, MP3), 1.5, 330, { title: 'Night Drive', artist: 'The Night Shift' });
  tone(path.join(folder, WAV), 1, 440, {});
  return realpathSync(folder);
}

function makeStems(home) {
  const folder = path.join(home, 'Song Stems');
  mkdirSync(folder, { recursive: true });
  for (const [file, frequency] of [
    ['Kick.wav', 60],
    ['Bass DI.wav', 110],
    ['Lead Vox.wav', 440],
  ]) {
    run_('sox', ['-n', '-r', '48000', '-b', '24', '-c', '2', path.join(folder, file), 'synth', '1.5', 'sine', String(frequency)], file);
  }
  return realpathSync(folder);
}

// The tags ffprobe reads from a file, keys in lower case.
function tagsOf(file) {
  const out = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format_tags', '-of', 'json', file], { encoding: 'utf8' });
  if (out.status !== 0) throw new Error(`ffprobe could not read ${file}: ${out.stderr}`);
  const tags = JSON.parse(out.stdout).format?.tags ?? {};
  return Object.fromEntries(Object.entries(tags).map(([key, value]) => [key.toLowerCase(), value]));
}

async function answerDialog(page, title, text) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor({ timeout: SAFETY_MS });
  await dialog.getByRole('textbox').fill(text);
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
}

function nav(page, name) {
  return page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
}

// A screenshot in each theme with `shown` in view; the page is left in the theme it was in.
async function shotsInBothThemes(page, name, shown) {
  await shown.scrollIntoViewIfNeeded();
  for (let i = 0; i < 2; i += 1) {
    const theme = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.screenshot({ path: path.join(shots, `${name}-${theme}.png`) });
    await page.locator('.theme-switch').click();
  }
}

// The program writes the file once the page has handed it over; the wait ends when it is there.
async function waitForFile(file) {
  const until = Date.now() + SAFETY_MS;
  while (!existsSync(file)) {
    if (Date.now() > until) throw new Error(`failed: ${file} was never written`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Whether the counts line comes to read `want`: it is drawn once the edit has been taken, a moment after the keystroke
// on a busy machine.
async function countsRead(screen, want) {
  return screen
    .locator('.meta-counts', { hasText: want })
    .waitFor({ timeout: 5_000 })
    .then(() => true)
    .catch(() => false);
}

// A folder of many short cues, one tagged file copied under numbered names: more than the table draws at once.
const CUES = 400;
function makeCues(home) {
  const folder = path.join(home, 'Cues');
  mkdirSync(folder, { recursive: true });
  const first = path.join(folder, 'Cue 001.wav');
  tone(first, 0.05, 440, { title: 'Cue', artist: 'Northline' });
  for (let i = 2; i <= CUES; i += 1) copyFileSync(first, path.join(folder, `Cue ${String(i).padStart(3, '0')}.wav`));
  return folder;
}

function cell(page, label, file) {
  return page.getByRole('textbox', { name: `${label} of ${file}`, exact: true });
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-meta-'));
  const masters = makeMasters(home);
  const stems = makeStems(home);
  const cues = makeCues(home);
  const out = path.join(home, 'Out');
  mkdirSync(out);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    page.on('console', (message) => {
      const from = message.location().url ?? '';
      if (message.type() === 'error') errors.push(`${message.text()} ${from}`);
    });
    await skipWelcome(page, SAFETY_MS);

    // 1. The folder read on the screen, each file with the tags it has.
    await nav(page, 'Metadata').click();
    const screen = page.locator('[data-screen-body="metadata"]');
    await screen.getByRole('heading', { name: 'Tag a delivery' }).waitFor({ timeout: SAFETY_MS });
    check(await screen.getByText('Choose a folder of finished files to tag.').isVisible(), 'with no folder the screen asks for one');
    await screen.getByRole('button', { name: 'Choose a folder' }).click();
    await answerDialog(page, 'Choose a folder of stems', masters);
    const table = screen.getByRole('table', { name: 'Tags of each file' });
    await table.waitFor({ timeout: SAFETY_MS });
    // The folder read is said, and the focus the closed dialog left on the page goes to the table's search.
    const read = await comesTrue(page, () => document.getElementById('announcer')?.textContent?.startsWith('Read the tags of 3 files in ') === true, null, { timeout: 5_000 })
      .then(
        () => true,
        () => false,
      );
    check(read, `the folder read is said (${await page.evaluate(() => document.getElementById('announcer')?.textContent)})`);
    check(await page.evaluate(() => document.activeElement !== document.body), `the focus is not left on the page (${await page.evaluate(() => document.activeElement?.tagName)})`);
    // The table's guide opens once the table has been on screen a moment; closed here, it can't open over a later step.
    await skipGuide(page, 'Metadata: the table', SAFETY_MS);
    check((await table.locator('tbody tr').count()) === 3, 'every file of the folder has its row');
    check((await cell(page, 'Title', FLAC).inputValue()) === 'Night Drive', 'the FLAC’s title is read');
    check((await cell(page, 'Genre', FLAC).inputValue()) === 'Synthwave', 'the FLAC’s genre is read');
    check((await cell(page, 'Title', WAV).inputValue()) === '', 'the untagged WAV has an empty title');
    check(await countsRead(screen, '3 files · 0 files changed'), `nothing is changed yet (${await screen.locator('.meta-counts').textContent()})`);
    const learn = screen.getByRole('region', { name: 'Learn this catalogue’s tags' });
    const learnButton = learn.getByRole('button', { name: 'Learn from this folder' });
    await learnButton.waitFor({ timeout: SAFETY_MS });
    if (existsSync(path.join(path.dirname(program), 'resources', 'models', 'music.onnx'))) {
      // With the music model installed learning is offered (learn_tags.mjs learns with it).
      await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Learn from this folder' && !b.disabled), null, { timeout: SAFETY_MS });
      check((await learn.locator('#learn-unavailable').count()) === 0, 'with the music model installed, learning is offered without a reason against it');
    } else {
      // Without a music model learning can't listen: the button says why before it is pressed, and presses nothing.
      const noModel = "Vorn's music model isn't installed, so it can't listen.";
      await learn.getByText(noModel, { exact: true }).waitFor({ timeout: SAFETY_MS });
      check(await learnButton.isDisabled(), 'learning is not offered while no music model can listen');
      check((await learnButton.getAttribute('aria-describedby')) === 'learn-unavailable', 'the button is described by the reason beside it');
      check((await learn.locator('#learn-unavailable').textContent()) === noModel, 'the reason is the one a try would answer');
    }
    check((await learn.locator('[role="alert"]').count()) === 0, 'a first run has learnt nothing yet, and asking says so without a complaint');

    // Listening to every file shown ends when the screen is left: the file being heard is the last one asked about.
    // Each answer is held back a moment, so that the run is still going when the screen is left.
    const heard = [];
    await page.route('**/invoke/meta_suggest', async (route) => {
      heard.push(route.request().url());
      await new Promise((resolve) => setTimeout(resolve, 400));
      await route.continue();
    });
    await screen.getByRole('button', { name: 'Listen to every file shown' }).click();
    await page.waitForFunction(() => document.querySelector('.meta-details [role="status"]') !== null, null, { timeout: SAFETY_MS });
    await nav(page, 'Delivery checks').click();
    await page.locator('[data-screen-body="delivery"]').waitFor({ timeout: SAFETY_MS });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    check(heard.length === 1, `leaving the screen stops listening after the file being heard (${heard.length} of 3 files asked about)`);
    await page.unroute('**/invoke/meta_suggest');
    await nav(page, 'Metadata').click();
    await table.waitFor({ timeout: SAFETY_MS });

    // 2. Edits: a changed cell, a bad ISWC marked with its reason, the counts.
    await cell(page, 'Mood', FLAC).fill('Driving');
    await cell(page, 'Title', WAV).fill('Night Drive 30');
    await cell(page, 'ISWC', MP3).fill('T-034.524.680-2');
    check((await cell(page, 'ISWC', MP3).getAttribute('title')) === "The ISWC's check digit is wrong: check for a typo.", 'a bad ISWC is marked with its reason');
    await cell(page, 'ISRC', MP3).fill('GB-AB-26-00012');
    const isrcProblem = cell(page, 'ISRC', MP3).locator('xpath=..').getByText('Not an ISRC (e.g. GB-ABC-26-00012).', { exact: true });
    check(await isrcProblem.isVisible(), 'a bad ISRC says what is wrong in its cell, not only in a tooltip');
    check((await cell(page, 'ISRC', MP3).getAttribute('aria-describedby')) === (await isrcProblem.getAttribute('id')), 'the bad ISRC’s box is described by its sentence');
    await cell(page, 'ISRC', MP3).fill('');
    check((await cell(page, 'ISRC', FLAC).locator('xpath=..').locator('.meta-problem').count()) === 0, 'an empty ISRC has no complaint');
    const hint = cell(page, 'ISRC', WAV);
    const hintLook = await hint.evaluate((box) => ({ text: box.placeholder, style: getComputedStyle(box, '::placeholder').fontStyle }));
    check(hintLook.text.startsWith('e.g. ') && hintLook.style === 'italic', `an empty cell's example reads as a hint (${JSON.stringify(hintLook)})`);
    // The File column stays where it is while the fields scroll sideways.
    const fileButton = screen.getByRole('button', { name: FLAC, exact: true });
    const fileBefore = await fileButton.boundingBox();
    await screen.locator('.meta-table-wrap').evaluate((wrap) => {
      wrap.scrollLeft = 900;
    });
    const fileAfter = await fileButton.boundingBox();
    const scrolled = await screen.locator('.meta-table-wrap').evaluate((wrap) => wrap.scrollLeft);
    check(scrolled > 0 && fileBefore !== null && fileAfter !== null && Math.abs(fileAfter.x - fileBefore.x) < 1, `the File column stays in view when the table scrolls sideways (${fileBefore?.x} then ${fileAfter?.x})`);
    await screen.locator('.meta-table-wrap').evaluate((wrap) => {
      wrap.scrollLeft = 0;
    });
    check((await cell(page, 'Mood', FLAC).getAttribute('title')) === 'Was: (empty)', 'a changed cell tells what it was');
    await cell(page, 'ISWC', MP3).fill('');
    check(await countsRead(screen, '3 files · 2 files changed'), `two files are changed (${await screen.locator('.meta-counts').textContent()})`);
    await screen.getByRole('searchbox', { name: 'Search files and tags' }).fill('driving');
    check((await table.locator('tbody tr').count()) === 1, 'the search keeps the file whose tags hold the text');
    await screen.getByRole('searchbox', { name: 'Search files and tags' }).fill('');
    await screen.getByRole('button', { name: FLAC, exact: true }).click();
    await screen.getByRole('region', { name: `Track details: ${FLAC}` }).waitFor({ timeout: SAFETY_MS });
    await shotsInBothThemes(page, 'metadata', table);

    // The sheet in the program's own layout, with the values as edited.
    await screen.getByRole('button', { name: 'Export CSV…' }).click();
    const save = page.getByRole('dialog', { name: 'Save' });
    await save.waitFor({ timeout: SAFETY_MS });
    // A bare name isn't a path the program takes, so serve mode's box starts empty and proposes the name beside it.
    check((await save.textContent()).includes('“Night Drive Masters metadata.csv”'), 'the sheet is offered under the folder’s name');
    const sheetPath = path.join(home, 'sheet.csv');
    await save.getByRole('textbox').fill(sheetPath);
    await save.getByRole('button', { name: 'Save', exact: true }).click();
    // The save box itself: a screen's guide may open once it has gone, on a slow machine later than on a quick one.
    await save.waitFor({ state: 'detached', timeout: SAFETY_MS });
    await waitForFile(sheetPath);
    check((await screen.getByRole('status').filter({ hasText: 'Saved the sheet as' }).textContent()) === 'Saved the sheet as sheet.csv.', 'the export says which file it wrote');
    const sheet = readFileSync(sheetPath, 'utf8').split(/\r?\n/);
    const flacRow = sheet.find((line) => line.startsWith(`${FLAC},`)) ?? '';
    check(sheet.length >= 4 && flacRow.includes('Driving') && flacRow.includes('Synthwave'), `the sheet holds the FLAC’s row with its new mood (${flacRow})`);

    // 3. Into copies: planned, written, read back with ffprobe, undone.
    const card = screen.getByRole('region', { name: 'Write the tags' });
    await card.getByRole('button', { name: 'Write into copies…' }).click();
    await answerDialog(page, 'Choose where to write the tagged copies', out);
    const writeCopies = card.getByRole('button', { name: 'Write 3 copies' });
    await Promise.race([writeCopies.waitFor({ timeout: SAFETY_MS }), screen.locator('[role="alert"]').waitFor({ timeout: SAFETY_MS }).catch(() => undefined)]);
    check(await writeCopies.isVisible(), `the plan offers three copies (the page says "${await screen.locator('[role="alert"]').allTextContents()}")`);
    const headline = await card.locator('p').first().textContent();
    check(/^3 tagged copies into .+, 0 unchanged$/.test(headline), `the plan names its copies (${headline})`);
    check(await card.getByText('→ Driving').isVisible(), 'the plan shows the new mood');
    // While the copies are written (the program's answer held back until the check is made) no other folder opens.
    let release = () => undefined;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/invoke/meta_run', async (route) => {
      await held;
      await route.continue();
    });
    await writeCopies.click();
    await card.getByRole('progressbar').waitFor({ timeout: SAFETY_MS });
    check(await screen.getByRole('button', { name: 'Choose a folder' }).isDisabled(), 'another folder can’t be chosen while the tags are written');
    release();
    await card.getByRole('heading', { name: 'Tagged copies written' }).waitFor({ timeout: SAFETY_MS });
    await page.unroute('**/invoke/meta_run');
    // The button that started the write went away with the focus: the result's heading takes it, and says itself.
    const resultFocused = await page
      .waitForFunction(() => document.activeElement?.textContent === 'Tagged copies written');
    check(resultFocused, `the result's heading takes the focus the page was left with (${await page.evaluate(() => document.activeElement?.tagName)})`);
    const copiesTold = await comesTrue(page, () => document.getElementById('announcer')?.textContent?.startsWith('Tagged copies written. '));
    check(copiesTold, 'the written copies are announced');
    check(await screen.getByRole('button', { name: 'Choose a folder' }).isEnabled(), 'another folder can be chosen once the tags are written');
    const copies = await card.locator('.path').textContent();
    check(path.dirname(copies) === out && existsSync(copies), `the copies are in a new folder in the chosen place (${copies})`);
    const flacCopy = tagsOf(path.join(copies, FLAC));
    check(flacCopy.mood === 'Driving' && flacCopy.title === 'Night Drive' && flacCopy.genre === 'Synthwave', `the FLAC copy carries the new mood and its old tags (${JSON.stringify(flacCopy)})`);
    check(tagsOf(path.join(copies, WAV)).title === 'Night Drive 30', 'the WAV copy carries its new title');
    check(tagsOf(path.join(masters, FLAC)).mood === undefined, 'the original FLAC is untouched');
    await card.getByRole('button', { name: 'Undo', exact: true }).click();
    await card.getByText('Undone: 3 tagged copies removed.').waitFor({ timeout: SAFETY_MS });
    check(!existsSync(copies), 'undoing the copies removes their folder');
    await card.getByRole('button', { name: 'Done', exact: true }).click();

    // 4. Into the originals: only the changed files, with the box ticked; then put back.
    await cell(page, 'Title', WAV).fill('');
    check(await countsRead(screen, '3 files · 1 file changed'), `the WAV’s title is back as it was (${await screen.locator('.meta-counts').textContent()})`);
    // From the keyboard: the plan takes the place of the button that asked for it, and its first control (the box
    // to tick) takes the focus that button had.
    await card.getByRole('button', { name: 'Write into the originals…' }).press('Enter');
    const writeOriginals = card.getByRole('button', { name: 'Write into 1 original' });
    await writeOriginals.waitFor({ timeout: SAFETY_MS });
    check(await writeOriginals.isDisabled(), 'writing into originals waits for the box');
    const atPlan = await comesTrue(page, () => document.activeElement !== document.body && document.activeElement?.closest('[data-screen-body="metadata"]') !== null);
    check(atPlan, `the plan of the write takes the focus its button left (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    await card.getByRole('checkbox', { name: /^Change my original files/ }).check();
    await writeOriginals.click();
    await card.getByRole('heading', { name: 'Originals tagged' }).waitFor({ timeout: SAFETY_MS });
    check(tagsOf(path.join(masters, FLAC)).mood === 'Driving', 'the original FLAC now carries the mood');
    await card.getByRole('button', { name: 'Done', exact: true }).click();
    await screen.locator('.meta-counts', { hasText: '3 files · 0 files changed' }).waitFor({ timeout: SAFETY_MS });
    check((await cell(page, 'Mood', FLAC).inputValue()) === 'Driving', 'the folder is read again after the write');
    // While the originals are put back (the program's answer held back until the check is made) Undo says so and
    // can't be pressed again: a second undo would go over the same backups.
    let releaseUndo = () => undefined;
    const undoHeld = new Promise((resolve) => (releaseUndo = resolve));
    await page.route('**/invoke/meta_undo_in_place', async (route) => {
      await undoHeld;
      await route.continue();
    });
    await card.getByRole('button', { name: 'Undo the last write into originals' }).click();
    const undoing = card.getByRole('button', { name: 'Putting the originals back…' });
    await undoing.waitFor({ timeout: SAFETY_MS });
    check(await undoing.isDisabled(), 'Undo can’t be pressed again while the originals are put back');
    releaseUndo();
    await card.getByText(/^Originals put back: 1 file\. The backups are kept\.$/).waitFor({ timeout: SAFETY_MS });
    await page.unroute('**/invoke/meta_undo_in_place');
    check(tagsOf(path.join(masters, FLAC)).mood === undefined, 'the undo puts the original FLAC back');
    check((await cell(page, 'Mood', FLAC).inputValue()) === '', 'the folder is read again after the undo');

    // 5. A sheet brought in: its rows matched by file name, a column sent into a field, the values in the table.
    const sheetIn = path.join(home, 'Catalogue.csv');
    writeFileSync(sheetIn, `File name,Catalogue ID,BPM\r\n${FLAC},NLM-0042,118\r\nSomething else.wav,NLM-0043,90\r\n`);
    await screen.getByRole('button', { name: 'Import CSV…' }).click();
    await answerDialog(page, 'Choose a metadata spreadsheet (CSV)', sheetIn);
    const bring = screen.getByRole('region', { name: 'Bring in Catalogue.csv' });
    await bring.waitFor({ timeout: SAFETY_MS });
    check(
      (await bring.locator('p').first().textContent()) === '1 row matched to files, out of 2. Check what each column holds; empty cells never clear a value.',
      'the sheet’s rows are matched to the files by name',
    );
    check((await bring.getByRole('row').nth(2).locator('td').nth(1).textContent()) === 'NLM-0042', 'each column shows an example');
    // The column's new place is the program's answer: until it comes (held back here) Bring waits for it, or it would
    // bring the sheet in as it was mapped before.
    let releaseMapping = () => undefined;
    const mappingHeld = new Promise((resolve) => (releaseMapping = resolve));
    let mappingSent = () => undefined;
    const mappingGone = new Promise((resolve) => (mappingSent = resolve));
    await page.route('**/invoke/meta_import_csv', async (route) => {
      await mappingHeld;
      await route.continue();
      mappingSent();
    });
    await bring.getByRole('combobox', { name: 'Catalogue ID goes into' }).selectOption({ label: 'Catalogue no.' });
    const bringButton = bring.getByRole('button', { name: 'Bring into the table' });
    const waiting = await bring
      .getByRole('button', { name: 'Bring into the table', disabled: true })
      .waitFor({ timeout: SAFETY_MS })
      .then(() => true, () => false);
    check(waiting, 'Bring waits for the column’s new place');
    await bring.getByLabel('Layout name').fill('Catalogue');
    check(await bring.getByRole('button', { name: 'Save layout' }).isDisabled(), 'so does saving the layout');
    releaseMapping();
    await mappingGone;
    await page.unroute('**/invoke/meta_import_csv');
    await bringButton.click();
    await screen.getByText('2 values brought in for 1 file. Nothing is written until you choose to.').waitFor({ timeout: SAFETY_MS });
    check((await cell(page, 'Catalogue no.', FLAC).inputValue()) === 'NLM-0042', 'the sheet’s catalogue number is in the table');
    check((await cell(page, 'BPM', FLAC).inputValue()) === '118', 'the sheet’s BPM is in the table');
    check((await screen.getByRole('combobox', { name: 'CSV layout' }).inputValue()) === 'sheet', 'exports now follow the sheet’s columns');
    await screen.getByRole('button', { name: 'Discard changes' }).click();

    // A delivery folder: tagged copies beside Metadata.csv, then taken back.
    await screen.getByRole('button', { name: 'Make a delivery folder…' }).click();
    const pack = screen.getByRole('region', { name: 'Make a delivery folder' });
    await pack.waitFor({ timeout: SAFETY_MS });
    await pack.getByRole('textbox', { name: /^Recording owner/ }).fill('Northline Records');
    await pack.getByRole('button', { name: 'Choose where and make it…' }).click();
    await answerDialog(page, 'Choose where to make the delivery folder', out);
    const made = pack.getByText(/^3 tagged files and Metadata\.csv in /);
    await Promise.race([made.waitFor({ timeout: SAFETY_MS }), pack.locator('[role="alert"]').waitFor({ timeout: SAFETY_MS }).catch(() => undefined)]);
    check(await made.isVisible(), `the delivery folder is made (the card says "${await pack.locator('[role="alert"]').allTextContents()}")`);
    const delivery = (await made.textContent()).replace(/^3 tagged files and Metadata\.csv in /, '').replace(/\.$/, '');
    check(existsSync(path.join(delivery, 'Metadata.csv')), `the delivery folder holds Metadata.csv (${delivery})`);
    const packed = readdirSync(delivery, { recursive: true }).find((name) => String(name).endsWith('.flac'));
    check(packed !== undefined && tagsOf(path.join(delivery, String(packed))).title === 'Night Drive', 'the delivered FLAC keeps its title');
    // A double-click on Undo takes the folder back once, and shows no refusal of a second undo beside it.
    await pack.getByRole('button', { name: 'Undo', exact: true }).dblclick();
    await pack.getByText('Taken back: 3 files removed.').waitFor({ timeout: SAFETY_MS });
    await page.waitForTimeout(300);
    check((await pack.locator('[role="alert"]').count()) === 0, `a double-click on Undo shows no failure (${await pack.locator('[role="alert"]').allTextContents()})`);
    check(!existsSync(delivery) || readdirSync(delivery, { recursive: true }).every((name) => !/\.(flac|mp3|wav)$/.test(String(name))), 'the undo removes the delivered files');
    await pack.getByRole('button', { name: 'Close' }).click();

    // A folder of hundreds of files: the table draws the rows near its view, and scrolled to its end it shows the
    // last file, whose edit, found by a search and kept when the search is cleared, is counted with the rest.
    await screen.getByRole('button', { name: 'Choose a folder' }).click();
    await answerDialog(page, 'Choose a folder of stems', cues);
    await screen.locator('.meta-counts', { hasText: `${CUES} files` }).waitFor({ timeout: SAFETY_MS });
    const drawnRows = await table.locator('tbody tr[data-file]').count();
    check(drawnRows > 0 && drawnRows < CUES, `a folder of ${CUES} files draws only the rows near the view (${drawnRows})`);
    const last = `Cue ${CUES}.wav`;
    const toEnd = () => screen.locator('.meta-table-wrap').evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await toEnd();
    await cell(page, 'Title', last).waitFor({ timeout: SAFETY_MS });
    check((await table.locator('tbody tr[data-file]').last().getAttribute('data-file')) === last, 'scrolled to its end, the table shows the last file last');
    check((await table.locator(`tr[data-file="${last}"]`).getAttribute('aria-rowindex')) === String(CUES + 1), 'the last row says where it stands among all the rows');
    await cell(page, 'Title', last).fill('Last cue');
    check(await countsRead(screen, `${CUES} files · 1 file changed`), `the last row's edit is counted (${await screen.locator('.meta-counts').textContent()})`);
    // The row being typed in stays drawn, with the focus, when the table is scrolled away from it either way; typing
    // goes on in it, and Tab goes on to the next row.
    await screen.locator('.meta-table-wrap').evaluate((box) => box.scrollTo(0, 0));
    await cell(page, 'Title', 'Cue 001.wav').waitFor({ timeout: SAFETY_MS });
    check(await cell(page, 'Title', last).evaluate((box) => box === document.activeElement), 'the row holding the focus is still drawn, with the focus in it');
    const middle = 'Cue 150.wav';
    const wrapBox = screen.locator('.meta-table-wrap');
    await wrapBox.evaluate((box) => box.scrollTo(0, 140 * 33));
    await cell(page, 'Title', middle).click();
    for (const rows of [40, -80]) {
      await wrapBox.evaluate((box, by) => box.scrollBy(0, by), rows * 33);
      await page.waitForTimeout(100);
      await page.keyboard.type('x');
      check(await cell(page, 'Title', middle).evaluate((box) => box === document.activeElement), `scrolled ${rows} rows away, the box typed in keeps the focus`);
    }
    check((await cell(page, 'Title', middle).inputValue()) === 'Cuexx', `each key typed after a scroll lands in the box (${await cell(page, 'Title', middle).inputValue()})`);
    await page.keyboard.press('Shift+Tab');
    check(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Select Cue 150.wav' || document.activeElement?.textContent === 'Cue 150.wav'), 'Shift+Tab goes back along the row');
    await cell(page, 'Keywords', middle).focus();
    await page.keyboard.press('Tab');
    check(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Select Cue 151.wav'), `Tab from a row's last box goes on to the next row (${await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))})`);
    const search = screen.getByRole('searchbox', { name: 'Search files and tags' });
    await search.fill('Last cue');
    await page.waitForFunction(() => document.querySelectorAll('.meta-table tbody tr[data-file]').length === 1, null, { timeout: SAFETY_MS }).catch(() => undefined);
    check((await table.locator('tbody tr[data-file]').count()) === 1, 'a search finds the one file edited');
    await search.fill('');
    await toEnd();
    await cell(page, 'Title', last).waitFor({ timeout: SAFETY_MS });
    check((await cell(page, 'Title', last).inputValue()) === 'Last cue', 'cleared, the search shows every file again, the edit still in its row');
    await screen.getByRole('button', { name: 'Discard changes' }).click();

    // 6. Send stems' strip, the review of the song's details and the strip once they are confirmed.
    await nav(page, 'Home').click();
    await page.getByRole('button', { name: 'Open folder', exact: true }).click();
    await answerDialog(page, 'Choose a folder of stems', stems);
    await page.getByText('Every file has been read.').waitFor({ timeout: SAFETY_MS });
    await page.locator('.review-note').waitFor({ timeout: SAFETY_MS });
    await page.getByRole('navigation', { name: 'Workflow' }).locator('[data-step="deliver"]').click();
    const deliver = page.locator('[data-screen-body="deliver"]');
    await deliver.getByRole('radiogroup', { name: 'How to deliver' }).getByRole('radio', { name: 'Send stems' }).click();
    await skipGuide(page, 'Deliver › Send stems', SAFETY_MS);
    const strip = deliver.getByRole('note', { name: 'Track details' });
    await strip.waitFor({ timeout: SAFETY_MS });
    check(
      (await strip.locator('span').first().textContent()) === 'This track’s details aren’t confirmed, so the stems won’t carry its title, genres, moods and the rest.',
      'the strip says the details aren’t confirmed',
    );
    await shotsInBothThemes(page, 'send-stems-strip', strip);
    await strip.getByRole('button', { name: 'Review track details first' }).click();
    const songPanel = page.getByRole('region', { name: 'Track details: Song Stems' });
    await songPanel.waitFor({ timeout: SAFETY_MS });
    check(await page.locator('[data-screen-body="metadata"] .path').first().textContent() === stems, 'the review opens the stems folder on the Metadata screen');
    await songPanel.getByRole('button', { name: /^Use Song/ }).click();
    check((await songPanel.getByRole('textbox').first().inputValue()) === 'Song', 'the title suggestion from the folder’s name is taken');
    await songPanel.getByRole('button', { name: 'Confirm these details' }).click();
    await songPanel.getByText('Confirmed.', { exact: true }).waitFor({ timeout: SAFETY_MS });
    check(await songPanel.getByRole('button', { name: 'Confirm these details' }).isDisabled(), 'confirmed details can’t be confirmed again');
    await nav(page, 'Home').click();
    await page.getByRole('button', { name: 'Back to Song Stems' }).click();
    await page.getByRole('navigation', { name: 'Workflow' }).locator('[data-step="deliver"]').click();
    await deliver.getByRole('radiogroup', { name: 'How to deliver' }).getByRole('radio', { name: 'Send stems' }).click();
    await deliver.locator('.details-strip.confirmed').waitFor({ timeout: SAFETY_MS });
    check(
      (await strip.locator('span').first().textContent()) === 'Tagged with this track’s confirmed details, each file with its own version.',
      'once confirmed, the strip says the stems carry the details',
    );
    await strip.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shots, 'send-stems-strip-confirmed.png') });

    const banner = await errorBanner(page);
    check(banner === null, `no error banner shows (got "${banner}")`);
    check(errors.length === 0, `the page raised and logged no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
