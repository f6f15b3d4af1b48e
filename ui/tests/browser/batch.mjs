// The Batch and Check-a-spec screens in a real browser against the real program in serve mode, on folders made with
// sox. Batch: three folders added one by one run unattended; two become sessions on disk, the one whose only file
// is silent fails with its reason, and the side bar counts the jobs still waiting. Check a spec: a .vornspec opens,
// a delivery with one file at the wrong rate is checked against it (the screen left and come back to while it
// runs), a receipt is saved into the delivery, and the receipt, opened again after a file was added, shows the
// change and re-checks. Delivery, Batch mode: three deliveries are checked against the screen's spec, each with a
// verdict and the reports on disk, the screen left and come back to while they run. Each screen is photographed in
// both themes; any error the page logs fails the run.
//
//   node batch.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core.

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, renameSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, comesTrue, errorBanner, finish, launchBrowser, main, openPage, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 300_000;

const program = argument('--program');
const shots = argument('--out');

const TONE = ['-r', '48000', '-b', '24', '-c', '2'];

function sox(format, file, synth) {
  mkdirSync(path.dirname(file), { recursive: true });
  const made = spawnSync('sox', ['-n', ...format, file, 'synth', ...synth]);
  if (made.status !== 0) throw new Error(`sox could not make ${file}: ${made.stderr}`);
}

// A folder of short stems, each a tone of its own.
function stemFolder(parent, name, stems) {
  const folder = path.join(parent, name);
  stems.forEach((stem, index) => sox(TONE, path.join(folder, `${stem}.wav`), ['1.5', 'sine', String(110 * (index + 1)), 'vol', '0.4']));
  return realpathSync(folder);
}

function silentFolder(parent, name) {
  const folder = path.join(parent, name);
  sox(TONE, path.join(folder, 'Room.wav'), ['1.5', 'sine', '440', 'vol', '0']);
  return realpathSync(folder);
}

function directoriesIn(folder) {
  return readdirSync(folder, { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => entry.name)
    .sort();
}

function wavsUnder(folder) {
  return readdirSync(folder, { recursive: true }).filter((name) => String(name).endsWith('.wav'));
}

async function answerDialog(page, title, value) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor({ timeout: SAFETY_MS });
  await dialog.getByRole('textbox').fill(value);
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
  await dialog.waitFor({ state: 'detached', timeout: SAFETY_MS });
}

async function bothThemes(page, name) {
  for (let i = 0; i < 2; i += 1) {
    const theme = await page.evaluate(() => document.documentElement.dataset.theme ?? 'dark');
    await page.screenshot({ path: path.join(shots, `${name}-${theme}.png`), fullPage: false });
    await page.locator('.theme-switch').click();
  }
}

async function nav(page, name) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true }).click();
}

async function batchScreen(page, work) {
  const songs = [stemFolder(work, 'Song One', ['Kick', 'Bass', 'Keys']), silentFolder(work, 'Room Tone'), stemFolder(work, 'Song Two', ['Drums', 'Vox'])];
  const before = directoriesIn(work);

  await nav(page, 'Batch');
  await page.getByRole('heading', { name: 'Several folders, one go' }).waitFor({ timeout: SAFETY_MS });
  check((await page.getByText('Add folders or zips one by one.').count()) === 1, 'an empty batch says how to fill it, by adding, since a served page takes no drop');
  for (const folder of [...songs, songs[0]]) {
    await page.getByRole('button', { name: 'Add folder', exact: true }).click();
    await answerDialog(page, 'Choose a folder of stems', folder);
  }
  const rows = page.locator('.batch-job');
  await page.waitForFunction(() => document.querySelectorAll('.batch-job').length === 3, null, { timeout: SAFETY_MS });
  check((await rows.count()) === 3, 'the same folder added twice is one job');
  const badge = page.locator('[data-nav="batch"] .badge');
  check((await badge.textContent()) === '3', 'the side bar counts three jobs waiting');

  await page.getByRole('button', { name: 'Run 3 folders', exact: true }).click();
  // A job's Remove stays where the keyboard is once the job starts: it is unavailable, not gone from the focus.
  const remove = page.getByRole('button', { name: 'Remove Song One', exact: true });
  await remove.focus();
  const kept = await comesTrue(page, () => document.activeElement?.getAttribute('aria-label') === 'Remove Song One' && document.activeElement?.getAttribute('aria-disabled') === 'true' && document.querySelector('.batch-controls')?.textContent?.includes('Stop after this step') === true);
  check(kept, `a running job's Remove keeps the focus and says it is unavailable (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120))})`);
  await page.getByText('2 of 3 sessions built · 1 failed').waitFor({ timeout: SAFETY_MS * 3 });
  const runTold = await comesTrue(page, () => document.getElementById('announcer')?.textContent === 'Batch finished: 2 of 3 sessions built, 1 failed.');
  check(runTold, `the end of the run is said (${await page.evaluate(() => document.getElementById('announcer')?.textContent)})`);
  check((await page.locator('.batch-job[data-job="Song One"]').count()) === 1, 'pressing the unavailable Remove during the run removed nothing');
  const banner = await errorBanner(page);
  check(banner === null, `the run raises no error banner (got "${banner}")`);
  const stageOf = async (name) => (await page.locator(`.batch-job[data-job="${name}"] .batch-stage`).textContent())?.trim();
  check((await stageOf('Song One')) === '✓ Built', 'Song One is built');
  check((await stageOf('Song Two')) === '✓ Built', 'Song Two is built');
  check((await stageOf('Room Tone')) === 'Failed', 'the folder of silence failed');
  const reason = await page.locator('.batch-job[data-job="Room Tone"] .error-text').textContent();
  check(reason === 'No audio Vorn can use in this folder.', `the failure says why (got "${reason}")`);
  const detail = await page.locator('.batch-job[data-job="Song One"] p').textContent();
  check(detail?.startsWith('3 tracks'), `a built job counts its tracks (got "${detail}")`);
  check((await badge.count()) === 0, 'nothing waits once every job has run');
  check((await page.getByRole('button', { name: 'Run the 1 left', exact: true }).count()) === 1, 'the run button offers the job left');

  const made = directoriesIn(work).filter((name) => !before.includes(name));
  check(made.length === 2, `two session folders were written beside the sources (got ${made.join(', ')})`);
  for (const name of made) check(wavsUnder(path.join(work, name)).length > 0, `${name} holds the bounced audio`);
  await bothThemes(page, 'batch');
}

async function givenScreen(page, work) {
  const delivery = stemFolder(work, 'Delivery', ['Night Drive', 'Night Drive 60']);
  sox(['-r', '44100', '-b', '24', '-c', '2'], path.join(delivery, 'Night Drive 30.wav'), ['1', 'sine', '220', 'vol', '0.4']);
  const specPath = path.join(work, 'Library.vornspec');
  const spec = { vornspec: 5, name: 'Browser Library', revision: 2, author: 'Test Studio', notes: 'WAV at 48 kHz only.', audio: { sampleRates: [48000], bitDepths: [24], formats: ['wav'] } };
  writeFileSync(specPath, JSON.stringify(spec));

  await nav(page, 'Check a spec');
  await page.getByRole('heading', { name: 'Check a delivery against a spec you were given' }).waitFor({ timeout: SAFETY_MS });
  await page.getByRole('button', { name: 'Open a spec…', exact: true }).click();
  await answerDialog(page, 'Open a spec you were given', specPath);
  await page.getByRole('heading', { name: 'Browser Library' }).waitFor({ timeout: SAFETY_MS });
  check((await page.getByText('From Test Studio · revision 2').count()) === 1, 'the opened delivery spec names its author and revision');

  await page.locator('.given-folder').getByRole('button', { name: 'Choose…' }).click();
  await answerDialog(page, 'Choose the delivery folder', delivery);
  await page.getByRole('button', { name: 'Check against the spec', exact: true }).click();
  // The screen left while the check runs, and come back to: the spec, the folder and the check are still there.
  await nav(page, 'Library');
  await nav(page, 'Check a spec');
  await page.getByRole('heading', { name: 'Browser Library' }).waitFor({ timeout: SAFETY_MS });
  const verdict = page.locator('.given-verdict');
  await verdict.waitFor({ timeout: SAFETY_MS * 2 });
  const look = await verdict.getAttribute('data-look');
  check(look === 'fail', `a file at 44.1 kHz fails the delivery (look "${look}", error "${await page.locator('.error-text').allTextContents()}")`);
  const line = await verdict.locator('p').first().textContent();
  check(line?.includes('3 files in Delivery against Browser Library (revision 2)'), `the verdict names the folder and the spec (got "${line}")`);
  check((await page.locator('.given-plain-file').count()) > 0, 'the plain summary lists files');
  await bothThemes(page, 'given');

  await page.getByRole('button', { name: 'Save receipt', exact: true }).click();
  const saved = page.locator('.given-saved');
  await saved.waitFor({ timeout: SAFETY_MS });
  check((await saved.textContent())?.startsWith('Saved the receipt into the delivery ('), 'the receipt is saved into the delivery');
  const receipt = readdirSync(delivery).find((name) => name.toLowerCase().endsWith('.vorncheck'));
  check(receipt !== undefined, 'the receipt file is in the delivery folder');

  // Saved elsewhere, the receipt is still of the checked delivery: its files are the delivery's, not the folder's
  // it was saved into, and the delivery gets no second receipt.
  const elsewhere = path.join(work, 'Receipts');
  mkdirSync(elsewhere);
  writeFileSync(path.join(elsewhere, 'Unrelated.txt'), 'not part of the delivery\n');
  await page.getByRole('button', { name: 'Save receipt elsewhere…', exact: true }).click();
  await answerDialog(page, 'Choose where to save the receipt', elsewhere);
  await saved.filter({ hasText: /^Saved the receipt \(/ }).waitFor({ timeout: SAFETY_MS }).catch(() => undefined);
  const savedElsewhere = readdirSync(elsewhere).find((name) => name.endsWith('.vorncheck'));
  check(savedElsewhere !== undefined, `the receipt is saved into the folder chosen (the screen says "${await page.locator('.error-text').allTextContents()}")`);
  const listed = savedElsewhere === undefined ? [] : JSON.parse(readFileSync(path.join(elsewhere, savedElsewhere), 'utf8')).files.map((file) => file.path);
  check(listed.join('|') === readdirSync(delivery).filter((name) => name.endsWith('.wav')).sort().join('|'), `the receipt saved elsewhere lists the delivery's files (got ${listed.join(', ')})`);
  check(readdirSync(delivery).filter((name) => name.endsWith('.vorncheck')).length === 1, 'saving elsewhere adds no receipt to the delivery');

  // A file arrives after the check: the receipt shows it, and the re-check is compared with the sender's.
  sox(TONE, path.join(delivery, 'Night Drive 15.wav'), ['0.5', 'sine', '330', 'vol', '0.4']);
  await page.getByRole('button', { name: 'Open a receipt…', exact: true }).click();
  await answerDialog(page, 'Open a check receipt', path.join(delivery, receipt));
  const sender = page.locator('.given-sender');
  await sender.waitFor({ timeout: SAFETY_MS });
  await sender.locator('.pill', { hasText: 'Added' }).waitFor({ timeout: SAFETY_MS });
  check((await sender.textContent())?.includes("Didn't pass"), 'the sender’s verdict is shown');
  check((await page.locator('.given-news').count()) === 0, 'no revision news while a receipt is open');
  await page.getByRole('button', { name: 'Re-check it myself', exact: true }).click();
  await page.getByRole('heading', { name: 'Your re-check against the sender’s' }).waitFor({ timeout: SAFETY_MS * 2 });
  check((await page.locator('.given-verdict').count()) === 1, 'the re-check gives a verdict of its own');
  await bothThemes(page, 'given-receipt');
}

// The Delivery screen's Batch mode: three deliveries checked against the screen's spec, each with its verdict and
// report; then the Watch folder mode's card, photographed.
async function batchCheck(page, work) {
  const deliveries = ['Cue 101', 'Cue 102', 'Cue 103'].map((name, index) => stemFolder(work, name, index === 2 ? ['Full Mix', 'Instrumental'] : ['Full Mix']));
  const reports = path.join(work, 'Reports');
  mkdirSync(reports);

  await nav(page, 'Delivery checks');
  await page.locator('.mode-bar').getByRole('button', { name: 'Batch', exact: true }).click();
  const card = page.getByRole('region', { name: 'Check many deliveries' });
  await card.waitFor({ timeout: SAFETY_MS });
  check((await card.getByText('No deliveries added yet.').count()) === 1, 'an empty batch check says so');
  await card.getByRole('button', { name: 'Add delivery folders…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Choose delivery folders' });
  await dialog.waitFor({ timeout: SAFETY_MS });
  await dialog.getByRole('textbox').fill([...deliveries, deliveries[0]].join('\n'));
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
  check((await card.locator('.batch-folders li').count()) === 3, 'three deliveries are listed, the one given twice once');
  await card.getByRole('button', { name: 'Choose the reports folder', exact: true }).click();
  await answerDialog(page, 'Choose the reports folder', reports);
  await card.getByRole('button', { name: 'Check 3 deliveries', exact: true }).click();
  // The screen is left while the check runs: coming back shows the same folders and the run, or its summary.
  await nav(page, 'Library');
  await nav(page, 'Delivery checks');
  await card.waitFor({ timeout: SAFETY_MS });
  check((await card.locator('.batch-folders li').count()) === 3, 'the three deliveries are still listed after a look at Library');
  const result = card.locator('.batch-result');
  await result.waitFor({ timeout: SAFETY_MS * 2 });
  const headline = await result.getByRole('heading').textContent();
  check(/^3 deliveries: \d+ meets? the spec, \d+ (doesn't|don't)/.test(headline ?? ''), `the batch headline counts three deliveries (got "${headline}")`);
  const batchTold = await comesTrue(page, (text) => document.getElementById('announcer')?.textContent === text, headline);
  check(batchTold, `the batch's headline is said (${await page.evaluate(() => document.getElementById('announcer')?.textContent)})`);
  for (const folder of deliveries) {
    const row = card.locator(`.batch-item[data-item="${path.basename(folder)}"]`);
    const pill = (await row.locator('.pill.outcome').textContent())?.trim();
    check(['Meets the spec', "Doesn't meet it"].includes(pill ?? ''), `${path.basename(folder)} shows its verdict (got "${pill}")`);
  }
  // Coming back to the screen shows the result again without telling it again.
  await nav(page, 'Library');
  await page.evaluate(() => {
    document.getElementById('announcer').textContent = '';
  });
  await nav(page, 'Delivery checks');
  await result.waitFor({ timeout: SAFETY_MS });
  await page.waitForTimeout(500);
  const retold = await page.evaluate(() => document.getElementById('announcer')?.textContent);
  check(retold === '', `the batch's result isn't said again on coming back to it ("${retold}")`);
  const runs = directoriesIn(reports);
  check(runs.length === 1 && readdirSync(path.join(reports, runs[0])).some((name) => name.endsWith('.html')), `the reports are written into the reports folder (got ${runs.join(', ')})`);
  await result.scrollIntoViewIfNeeded();
  await bothThemes(page, 'delivery-batch');

  // A summary that can't be opened (its folder moved) says so and leaves the batch's result as it was.
  renameSync(path.join(reports, runs[0]), path.join(reports, `${runs[0]} moved`));
  await result.getByRole('button', { name: 'Open the summary', exact: true }).click();
  const refused = await comesTrue(page, () => document.querySelector('[data-banner="error"] .banner-text') !== null);
  check(refused, 'a summary that is gone is refused with a sentence');
  check((await card.locator('.batch-result').count()) === 1 && (await card.locator('.batch-item').count()) === 3, 'the result and its three rows stay after the refusal');
  renameSync(path.join(reports, `${runs[0]} moved`), path.join(reports, runs[0]));

  await page.locator('.mode-bar').getByRole('button', { name: 'Watch folder', exact: true }).click();
  const watchCard = page.getByRole('region', { name: 'Watch a folder' });
  await watchCard.waitFor({ timeout: SAFETY_MS });
  await bothThemes(page, 'delivery-watch');

  // A delivery the watch judges is said, as the user may be anywhere in the program when it arrives.
  const watched = path.join(work, 'Incoming');
  const arrived = stemFolder(watched, 'Cue 201', ['Full Mix']);
  const settled = new Date(Date.now() - 10 * 60_000);
  for (const name of readdirSync(arrived)) utimesSync(path.join(arrived, name), settled, settled);
  utimesSync(arrived, settled, settled);
  await watchCard.getByRole('button', { name: 'Choose the watch folder', exact: true }).click();
  await answerDialog(page, 'Choose the folder to watch', watched);
  await watchCard.getByRole('button', { name: 'Choose the reports folder', exact: true }).click();
  await answerDialog(page, 'Choose the reports folder', reports);
  await watchCard.getByRole('checkbox', { name: 'Also check the deliveries already there' }).check();
  await watchCard.getByRole('button', { name: 'Start watching', exact: true }).click();
  const watchTold = await comesTrue(page, () => /^Watch folder checked Cue 201: (meets the spec|doesn't meet it)\.$/.test(document.getElementById('announcer')?.textContent ?? ''), null, SAFETY_MS);
  check(watchTold, `the delivery the watch checked is said (${await page.evaluate(() => document.getElementById('announcer')?.textContent)}; the card: ${(await watchCard.textContent())?.slice(-300)})`);
  await watchCard.getByRole('button', { name: 'Stop watching', exact: true }).click();
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-batch-home-'));
  const work = realpathSync(mkdtempSync(path.join(tmpdir(), 'vorn-batch-work-')));
  const { child, address } = startProgram(program, home);
  const url = await address;
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, url);
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} (${message.location().url})`);
    });
    await skipWelcome(page, SAFETY_MS);
    await batchScreen(page, work);
    await givenScreen(page, work);
    await batchCheck(page, work);
    check(errors.length === 0, `the page logged no errors (got ${JSON.stringify(errors)})`);
  } finally {
    await finish(browser, child, home);
    rmSync(work, { recursive: true, force: true, maxRetries: 3 });
  }
}

main(run, shots, WHOLE_RUN_MS);
