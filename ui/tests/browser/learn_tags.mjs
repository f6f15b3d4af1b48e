// The Metadata screen learning a catalogue's own tags with the real music model. A catalogue of 200 tagged
// arrangements in six styles and four moods (rendered with fluidsynth, tagged by the program's own writer) and
// twelve untagged ones is opened; "Learn from this folder" hears and learns it with its progress shown, still shown
// after a look at another screen; the learnt tags are listed with their held-out scores; then each untagged file is
// listened to in Track details, and the tags learnt from the catalogue are offered on it in the catalogue's own
// words, right as often as the 80% rule promises.
//
//   node learn_tags.mjs --program PATH/vorn-audio --out DIR --catalogue-maker PATH/make_catalogue.py
//
// Needs the music model installed beside the program (resources/models/music.onnx); without it the run says so and
// exits 77, which ctest reports as skipped. Run from the build tree's page folder, whose node_modules holds
// playwright-core. Any error the page raises or logs fails the run. Every wait is on a condition; the timeouts are
// safety nets only.

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { argument, check, errorBanner, finish, launchBrowser, main, openPage, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 30_000;
const LEARNING_MS = 400_000;
const WHOLE_RUN_MS = 760_000;
const SKIPPED = 77;

const program = argument('--program');
const shots = argument('--out');
const maker = argument('--catalogue-maker');

const LEARNT_REASON = 'Sounds like the files of your catalogue tagged';

function nav(page, name) {
  return page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true });
}

function makeCatalogue(home) {
  const folder = path.join(home, 'Library Catalogue');
  mkdirSync(folder, { recursive: true });
  const made = spawnSync('/usr/bin/python3', [maker, '--program', program, '--out', folder, '--tagged', '200', '--untagged', '12'], {
    encoding: 'utf8',
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') },
  });
  if (made.status !== 0) throw new Error(`the catalogue could not be made: ${made.stderr}${made.stdout}`);
  const listed = JSON.parse(readFileSync(path.join(folder, 'catalogue.json'), 'utf8'));
  return { folder: realpathSync(folder), listed };
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-learn-'));
  const { folder, listed } = makeCatalogue(home);
  const heldOut = listed.filter((entry) => !entry.tagged);
  check(listed.filter((entry) => entry.tagged).length === 200 && heldOut.length === 12, 'the catalogue holds 200 tagged files and 12 untagged ones');
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} ${message.location().url ?? ''}`);
    });
    await skipWelcome(page, SAFETY_MS);

    // 1. The catalogue on the screen.
    await nav(page, 'Metadata').click();
    const screen = page.locator('[data-screen-body="metadata"]');
    await screen.getByRole('button', { name: 'Choose a folder' }).click();
    const dialog = page.getByRole('dialog', { name: 'Choose a folder of stems' });
    await dialog.waitFor({ timeout: SAFETY_MS });
    await dialog.getByRole('textbox').fill(folder);
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();
    const table = screen.getByRole('table', { name: 'Tags of each file' });
    await table.waitFor({ timeout: SAFETY_MS });
    const first = listed[0];
    const genreCell = page.getByRole('textbox', { name: `Genre of ${first.file}`, exact: true });
    await genreCell.waitFor({ timeout: SAFETY_MS });
    check((await genreCell.inputValue()) === first.genre, `the writer's genre tag is read back (${first.genre})`);

    // 2. Learning, with its progress, then the learnt tags and their held-out scores.
    const learn = screen.getByRole('region', { name: 'Learn this catalogue’s tags' });
    const learnButton = learn.getByRole('button', { name: 'Learn from this folder' });
    await learnButton.waitFor({ timeout: SAFETY_MS });
    await page.waitForFunction(() => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Learn from this folder');
      return button !== undefined && !button.disabled;
    }, null, { timeout: SAFETY_MS });
    check((await learn.locator('#learn-unavailable').count()) === 0, 'with the music model installed, learning is offered without a reason against it');
    await learnButton.click();
    await learn.getByRole('status').filter({ hasText: /^(Listening|Learning): / }).first().waitFor({ timeout: SAFETY_MS });
    check(true, 'learning shows its progress');
    // The screen left while learning and come back to: the progress and the Stop are still there.
    await nav(page, 'Delivery checks').click();
    await page.locator('[data-screen-body="delivery"]').waitFor({ timeout: SAFETY_MS });
    await nav(page, 'Metadata').click();
    await table.waitFor({ timeout: SAFETY_MS });
    const stillLearning = (await learn.getByRole('status').count()) === 1 && (await learn.getByRole('button', { name: 'Stop', exact: true }).count()) === 1;
    check(stillLearning || (await learn.getByRole('table', { name: 'Learnt tags' }).count()) === 1, 'learning is still shown, with its Stop, after a look at Delivery checks');
    const learnt = learn.getByRole('table', { name: 'Learnt tags' });
    const failed = learn.locator('[role="alert"]');
    await Promise.race([learnt.waitFor({ timeout: LEARNING_MS }), failed.waitFor({ timeout: LEARNING_MS }).catch(() => undefined)]);
    if (!(await learnt.isVisible())) throw new Error(`failed: learning ended with "${await failed.textContent()}"`);
    const summary = await learn.locator('p').filter({ hasText: /^Learnt from / }).textContent();
    check(summary.startsWith('Learnt from 200 files in '), `every tagged file was learnt from (${summary})`);
    const rows = await learnt.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
    const genreRows = rows.filter((cells) => cells[1] === 'Genre');
    const moodRows = rows.filter((cells) => cells[1] === 'Mood');
    check(genreRows.length === 6 && moodRows.length === 4, `one learnt tag per genre and mood of the catalogue (${rows.map((cells) => cells[0]).join(', ')})`);
    const suggestedGenres = genreRows.filter((cells) => cells[5].startsWith('Yes'));
    for (const cells of rows) console.log(`   ${cells.join(' | ')}`);
    check(suggestedGenres.length >= 3, `at least half the genres proved right on files learning held out (${suggestedGenres.map((cells) => cells[0]).join(', ')})`);
    for (const cells of rows.filter((c) => c[5].startsWith('Yes'))) {
      check(parseInt(cells[3], 10) >= 80, `${cells[0]} is suggested only because it was right at least 80% of the time held out (${cells[3]})`);
    }
    await learnt.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shots, 'learn-tags.png') });

    // 3. The untagged files: what learning offers for each, in the catalogue's own words.
    let offered = 0;
    let right = 0;
    let filesOffered = 0;
    for (const entry of heldOut) {
      await screen.getByRole('button', { name: entry.file, exact: true }).click();
      const details = screen.getByRole('region', { name: `Track details: ${entry.file}` });
      await details.waitFor({ timeout: SAFETY_MS });
      await details.getByRole('button', { name: 'Listen and suggest' }).click();
      await details.getByRole('button', { name: 'Listen again' }).waitFor({ timeout: 120_000 });
      const genres = details.getByRole('group', { name: 'Genres' });
      await genres.getByRole('button', { name: 'Add a genre' }).click();
      const offers = await genres.locator('.details-offer button[title]').evaluateAll((buttons) => buttons.map((b) => ({ text: b.firstChild?.textContent?.trim() ?? '', reason: b.title })));
      const learntOffers = offers.filter((offer) => offer.reason.startsWith(LEARNT_REASON));
      console.log(`   ${entry.file} (${entry.genre}, ${entry.mood}): ${offers.map((offer) => offer.text).join(', ') || 'nothing offered'}`);
      if (learntOffers.length > 0) filesOffered += 1;
      for (const offer of learntOffers) {
        offered += 1;
        if (offer.text === entry.genre) right += 1;
        check(listed.some((e) => e.genre === offer.text), `a learnt suggestion is a genre of the catalogue, in its own spelling (${offer.text})`);
      }
      await genres.getByRole('button', { name: 'Add a genre' }).click();
    }
    check(filesOffered >= heldOut.length / 2, `learnt genres are offered on at least half the untagged files (${filesOffered} of ${heldOut.length})`);
    check(right >= 0.8 * offered, `the learnt genres offered are right at least 80% of the time (${right} of ${offered})`);
    await page.screenshot({ path: path.join(shots, 'learn-tags-suggested.png') });

    check(errors.length === 0, `the page raised no error (${errors.join('; ')})`);
    check((await errorBanner(page)) === null, 'no error banner is shown');
  } finally {
    await finish(browser, child, home);
  }
}

const model = path.join(path.dirname(program), 'resources', 'models', 'music.onnx');
if (!existsSync(model)) {
  console.log(`skipped: no music model is installed beside the program (${model})`);
  process.exit(SKIPPED);
}
mkdirSync(shots, { recursive: true });
rmSync(path.join(shots, 'learn-tags.png'), { force: true });
main(run, shots, WHOLE_RUN_MS);
