// The Delivery check screen in a real browser against the real program in serve mode: a small delivery made with
// sox is checked against the first built-in example spec, its failures and plain summary are read, a rule is
// edited in the spec card and the spec saved with its revision raised (checked in the file on disk), and a
// receipt is saved into the delivery and the delivery compared with it. Screenshots in both themes.
//
//   node delivery.mjs --program PATH/vorn-audio --out DIR

import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { answerDialog, makeDelivery, runCheck, screenError } from './delivery_steps.mjs';
import { argument, check, errorBanner, finish, launchBrowser, main, openPage, skipWelcome, startProgram, turnGuidesOff } from './harness.mjs';

const SAFETY_MS = 60_000;
const WHOLE_RUN_MS = 240_000;

const program = argument('--program');
const shots = argument('--out');

// The full mix is at 44.1 kHz 16-bit where the example asks for 48 kHz 24-bit, and no stems come with the song.
const FILES = [
  { file: 'Harbour Lights Full Mix.wav', sox: ['-r', '44100', '-b', '16', '-c', '2'], synth: ['3', 'sine', '220', 'vol', '0.3'] },
  { file: 'Harbour Lights Instrumental.wav', sox: ['-r', '48000', '-b', '24', '-c', '2'], synth: ['3', 'sine', '330', 'vol', '0.3'] },
];

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `delivery-${name}.png`), fullPage: false });
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-delivery-'));
  const work = path.join(home, 'Music');
  mkdirSync(work, { recursive: true });
  const delivery = makeDelivery(work, 'Harbour Lights delivery', FILES);
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const url = await address;
    const { page, errors } = await openPage(browser, url);
    const consoleErrors = [];
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(`${message.text()} at ${message.location().url}`);
    });
    await skipWelcome(page, SAFETY_MS);
    // The screen's guide opens once it has been up a moment and takes the focus the checks below look at; the guides
    // have a run of their own.
    await turnGuidesOff(page);

    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Delivery checks', exact: true }).click();
    await page.getByRole('heading', { name: 'Check a delivery against a spec' }).waitFor({ timeout: SAFETY_MS });
    const intro = (await page.locator('[data-screen-body="delivery"] .screen-head p').nth(1).textContent()) ?? '';
    check(intro.includes('Save receipt puts the check receipt into it') && !intro.includes('nothing in it changes.'), `the header says a saved receipt goes into the delivery ("${intro}")`);
    const card = page.getByRole('region', { name: 'Delivery spec' });
    await card.locator('.spec-lines li').first().waitFor({ timeout: SAFETY_MS });
    const specName = (await card.locator('.spec-name').textContent())?.trim() ?? '';
    const lines = await card.locator('.spec-lines li').allTextContents();
    check(specName !== '' && lines.some((line) => line.includes('48 kHz') && line.includes('24-bit')), `the first example spec shows its rules in words (${specName}: ${lines[0]})`);

    await page.getByRole('button', { name: 'Choose the delivery folder…', exact: true }).click();
    await answerDialog(page, 'Choose the delivery folder', delivery, 'Open', SAFETY_MS);
    const verdict = await runCheck(page, SAFETY_MS);
    check((await verdict.getAttribute('data-verdict')) === 'fail', 'a full mix at 44.1 kHz 16-bit fails the spec');
    const headline = (await verdict.locator('.verdict-headline').textContent()) ?? '';
    check(/against the spec|Fails|fix/i.test(headline), `the plain headline says it fails ("${headline}")`);
    const mixGroup = page.locator('.rule-group[data-subject="Harbour Lights Full Mix.wav"]');
    const mixRules = await mixGroup.locator('.rule-row').allTextContents();
    check(mixRules.some((row) => row.startsWith('Fail') && row.includes('Sample rate')), 'the full mix fails its sample rate rule, with the evidence');
    check(mixRules.some((row) => row.startsWith('Fail') && row.includes('Bit depth')), 'the full mix fails its bit depth rule');
    const fixes = await page.getByRole('region', { name: 'What to fix' }).locator('li').allTextContents();
    check(fixes.length > 0 && fixes.every((item) => item.includes('Where:') && item.includes('Fix:')), `the plain summary lists what to fix (${fixes.length} items)`);

    await shot(page, 'report-dark');
    await page.locator('.theme-switch').click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light', null, { timeout: SAFETY_MS });
    await shot(page, 'report-light');

    // Allow 44.1 kHz too: the spec changes, and the finished report goes.
    await card.getByRole('button', { name: 'Edit rules', exact: true }).click();
    await card.getByRole('group', { name: 'Sample rate' }).getByRole('button', { name: '44.1 kHz', exact: true }).click();
    await card.locator('.badge', { hasText: 'Changed' }).waitFor({ timeout: SAFETY_MS });
    check((await page.locator('.verdict').count()) === 0, 'an edit clears the finished report');
    await shot(page, 'editor-light');
    await page.locator('.theme-switch').click();
    await page.waitForFunction(() => document.documentElement.dataset.theme !== 'light', null, { timeout: SAFETY_MS });
    await shot(page, 'editor-dark');

    const specPath = path.join(home, 'Specs', 'Harbour spec.vornspec');
    mkdirSync(path.dirname(specPath), { recursive: true });
    const revisionBefore = (await card.locator('.spec-head .quiet').first().textContent()) ?? '';
    await card.getByRole('button', { name: 'Save as .vornspec…', exact: true }).click();
    // Typed without its extension: the program adds it, and the note names the file as written.
    await answerDialog(page, 'Save the delivery spec', specPath.replace(/\.vornspec$/, ''), 'Save', SAFETY_MS);
    const note = card.locator('[data-saved-note]');
    await note.waitFor({ timeout: SAFETY_MS });
    const saved = JSON.parse(readFileSync(specPath, 'utf8'));
    const before = Number(/revision (\d+)/.exec(revisionBefore)?.[1]);
    check(saved.revision === before + 1, `the saved spec's revision is raised by one (${before} to ${saved.revision})`);
    check(saved.audio.sampleRates.includes(44100) && saved.audio.sampleRates.includes(48000), 'the saved spec holds the edited rule');
    check(((await note.textContent()) ?? '').includes(`(revision ${saved.revision}).`), `the note names the new revision ("${await note.textContent()}")`);
    check(((await note.textContent()) ?? '').startsWith('Saved as Harbour spec.vornspec '), `the note names the file written ("${await note.textContent()}")`);
    check((await card.locator('.badge', { hasText: 'Changed' }).count()) === 0, 'a saved spec is no longer marked changed');

    // A save over the file just written asks first and leaves it as it is until Replace; Cancel goes back to the path.
    const written = statSync(specPath).ino;
    const saveDialog = page.getByRole('dialog', { name: 'Save the delivery spec' });
    const question = saveDialog.getByRole('heading', { name: 'Replace “Harbour spec.vornspec”?', exact: true });
    await card.getByRole('button', { name: 'Save as .vornspec…', exact: true }).click();
    await saveDialog.waitFor({ timeout: SAFETY_MS });
    await saveDialog.getByRole('textbox').fill(specPath.replace(/\.vornspec$/, ''));
    await saveDialog.getByRole('button', { name: 'Save', exact: true }).click();
    await question.waitFor({ timeout: SAFETY_MS });
    check(statSync(specPath).ino === written, 'the spec on disk is untouched while the dialog asks');
    const focused = () => page.evaluate(() => `${document.activeElement?.tagName} ${document.activeElement?.textContent ?? ''}`.trim());
    const focusedOn = (want) =>
      page
        .waitForFunction((text) => `${document.activeElement?.tagName} ${document.activeElement?.textContent ?? ''}`.trim() === text, want, { timeout: 2000 })
        .then(() => true)
        .catch(() => false);
    check(await focusedOn('BUTTON Cancel'), `the question takes the focus on its Cancel (${await focused()})`);
    await saveDialog.getByRole('button', { name: 'Cancel', exact: true }).first().click();
    await saveDialog.getByRole('textbox').waitFor({ timeout: SAFETY_MS });
    check((await question.count()) === 0, 'Cancel goes back to the path box');
    check(await focusedOn('INPUT'), `the focus goes back to the path box (${await focused()})`);
    // Esc at the question closes the dialog, as it closes every dialog, and nothing is written.
    await page.keyboard.press('Enter');
    await question.waitFor({ timeout: SAFETY_MS });
    await page.waitForFunction(() => document.activeElement?.textContent === 'Cancel', null, { timeout: SAFETY_MS });
    await page.keyboard.press('Escape');
    await saveDialog.waitFor({ state: 'detached', timeout: SAFETY_MS });
    check(statSync(specPath).ino === written, 'Esc at the question leaves the spec on disk as it was');
    await card.getByRole('button', { name: 'Save as .vornspec…', exact: true }).click();
    await saveDialog.waitFor({ timeout: SAFETY_MS });
    await saveDialog.getByRole('textbox').fill(specPath.replace(/\.vornspec$/, ''));
    await saveDialog.getByRole('button', { name: 'Save', exact: true }).click();
    await question.waitFor({ timeout: SAFETY_MS });
    await saveDialog.getByRole('button', { name: 'Replace', exact: true }).click();
    await saveDialog.waitFor({ state: 'detached', timeout: SAFETY_MS });
    // The first save's note is still shown, so the new file is waited for on the disk itself.
    const replacedBy = Date.now() + SAFETY_MS;
    while (statSync(specPath).ino === written && Date.now() < replacedBy) await new Promise((resolve) => setTimeout(resolve, 50));
    check(statSync(specPath).ino !== written && JSON.parse(readFileSync(specPath, 'utf8')).audio.sampleRates.includes(44100), 'Replace writes the spec over the old file');

    const again = await runCheck(page, SAFETY_MS);
    const mixAgain = await page.locator('.rule-group[data-subject="Harbour Lights Full Mix.wav"] .rule-row').allTextContents();
    check(mixAgain.some((row) => row.startsWith('Pass') && row.includes('Sample rate')), 'against the edited spec the full mix passes its sample rate');
    check((await again.getAttribute('data-verdict')) !== null, 'the second check gives a verdict');

    // A receipt fingerprints and checks the delivery again: while it works it says so and offers the delivery's
    // Stop, and a save the back end answers as stopped is told as a note, not as a failure. The program's answer is
    // held here until the Stop has gone out, then given as a stopped save would give it.
    let releaseSave = () => undefined;
    const saveHeld = new Promise((resolve) => (releaseSave = resolve));
    await page.route('**/invoke/receipt_save', async (route) => {
      await saveHeld;
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'Stopped before finishing. Nothing was changed.' }) });
    });
    await page.getByRole('button', { name: 'Save receipt', exact: true }).click();
    const stopReceipt = page.getByRole('button', { name: 'Stop saving the receipt', exact: true });
    await stopReceipt.waitFor({ timeout: SAFETY_MS });
    const savingLine = (await page.locator('[data-receipt-saving]').textContent()) ?? '';
    check(savingLine.startsWith('Saving the receipt: Vorn fingerprints every file'), `a receipt being saved says so ("${savingLine}")`);
    const cancelSent = page.waitForRequest('**/invoke/delivery_cancel', { timeout: SAFETY_MS });
    await stopReceipt.click();
    check(await cancelSent.then(() => true, () => false), 'Stop while a receipt is saved sends the delivery’s stop');
    releaseSave();
    const stoppedNote = page.locator('[data-action-note]');
    await stoppedNote.waitFor({ timeout: SAFETY_MS });
    check((await stoppedNote.textContent()) === 'Stopped: no receipt was saved.', `a stopped receipt is told as a note ("${await stoppedNote.textContent()}")`);
    check((await page.locator('[data-screen-body="delivery"] [role="alert"]').count()) === 0, 'a stopped receipt shows no error');
    check((await page.locator('[data-receipt-saving]').count()) === 0, 'the Stop goes once the save has ended');
    await page.unroute('**/invoke/receipt_save');

    // Enter held down on Save receipt (the key repeating every 40 ms) saves one receipt, not one a repeat.
    await page.getByRole('button', { name: 'Save receipt', exact: true }).focus();
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.down('Enter');
      await page.waitForTimeout(40);
    }
    await page.keyboard.up('Enter');
    // The stopped save's note may still be shown for a moment: the saved one is the one waited for.
    const receiptNote = page.locator('[data-action-note]', { hasText: 'Saved the check receipt' });
    await Promise.race([receiptNote.waitFor({ timeout: SAFETY_MS }), page.locator('[data-screen-body="delivery"] [role="alert"]').waitFor({ timeout: SAFETY_MS }).catch(() => undefined)]);
    check(((await receiptNote.textContent().catch(() => '')) ?? '').startsWith('Saved the check receipt into the delivery ('), `the receipt is saved (the screen says "${await screenError(page)}")`);
    const receipts = readdirSync(delivery).filter((name) => name.endsWith('.vorncheck'));
    check(receipts.length === 1, `Enter held on Save receipt saves one receipt (got ${receipts.join(', ')})`);
    const receipt = receipts[0];
    check(receipt !== undefined && existsSync(path.join(delivery, receipt)), `the receipt is in the delivery folder (${receipt})`);

    // The delivery as it stands, compared with the receipt just saved: nothing changed.
    const comparison = await page.evaluate(
      async ({ receiptPath, root }) => {
        const token = new URL(window.location.href).searchParams.get('token') ?? '';
        const response = await fetch('/invoke/receipt_compare', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token, 'X-Vorn-Session': 'delivery-test' },
          body: JSON.stringify({ receiptPath, root }),
        });
        return response.json();
      },
      { receiptPath: path.join(delivery, receipt), root: delivery },
    );
    check(comparison.ok === true && comparison.value.changes.length === 0 && comparison.value.unchanged === FILES.length, `the delivery matches its receipt (${JSON.stringify(comparison.value?.headline ?? comparison.error)})`);

    // The CSV export says what it wrote, in place of the receipt's note.
    const csvPath = path.join(home, 'Harbour check.csv');
    await page.getByRole('button', { name: 'Export CSV', exact: true }).click();
    await answerDialog(page, 'Save', csvPath, 'Save', SAFETY_MS);
    await page.locator('[data-action-note]', { hasText: 'Saved the report CSV as' }).waitFor({ timeout: SAFETY_MS });
    check((await page.locator('[data-action-note]').allTextContents()).join('|') === 'Saved the report CSV as Harbour check.csv.', 'the CSV export names its file and replaces the last note');
    check(existsSync(csvPath), 'the CSV is where the note says');
    const pdfPath = path.join(home, 'Harbour report.pdf');
    await page.getByRole('button', { name: 'Save PDF', exact: true }).click();
    await answerDialog(page, 'Save the report as a PDF', pdfPath, 'Save', SAFETY_MS);
    await page.locator('[data-action-note]', { hasText: 'Saved the PDF report as Harbour report.pdf.' }).waitFor({ timeout: SAFETY_MS });
    check(existsSync(pdfPath), 'the PDF is saved under the name its dialog was given');

    check((await errorBanner(page)) === null, 'no error banner');
    check(errors.length === 0, `no page errors (${errors.join('; ')})`);
    check(consoleErrors.length === 0, `no console errors (${consoleErrors.join('; ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
