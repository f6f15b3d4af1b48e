// Make it pass in a real browser against the real program in serve mode: a small delivery made with sox fails the
// first built-in example spec (its full mix is at 44.1 kHz 16-bit); the panel under the failing report previews the
// fixed copy, writes it beside the delivery and re-checks it against the same spec, where it passes; the fixed copy
// is read on disk with ffprobe, still shown after a look at another screen, and undone. Screenshots of the preview and the result in both themes.
//
//   node make_it_pass.mjs --program PATH/vorn-audio --out DIR

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { answerDialog, makeDelivery, runCheck } from './delivery_steps.mjs';
import { argument, check, errorBanner, finish, launchBrowser, main, openPage, skipGuide, skipWelcome, startProgram } from './harness.mjs';

const SAFETY_MS = 30_000;
const WHOLE_RUN_MS = 120_000;

const program = argument('--program');
const shots = argument('--out');

const FULL_MIX = 'Harbour Lights Full Mix.wav';
const AT_48K_24 = ['-r', '48000', '-b', '24', '-c', '2'];
// Everything the example asks for is here and of one length; only the full mix is at 44.1 kHz 16-bit, which a
// fixed copy can put right by converting it.
const FILES = [
  { file: FULL_MIX, sox: ['-r', '44100', '-b', '16', '-c', '2'], synth: ['3', 'sine', '220', 'vol', '0.3'] },
  { file: 'Harbour Lights Instrumental.wav', sox: AT_48K_24, synth: ['3', 'sine', '330', 'vol', '0.3'] },
  { file: 'Stems/Harbour Lights Bass.wav', sox: AT_48K_24, synth: ['3', 'sine', '110', 'vol', '0.3'] },
  { file: 'Stems/Harbour Lights Keys.wav', sox: AT_48K_24, synth: ['3', 'sine', '440', 'vol', '0.3'] },
];

// Every file under `folder`, as paths relative to it with forward slashes.
function filesUnder(folder, prefix = '') {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(path.join(folder, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`],
  );
}

// The first audio stream's rate and sample size, as ffprobe reads them.
function audioFormat(file) {
  const probed = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=codec_name,sample_rate,bits_per_sample', '-of', 'json', file], { encoding: 'utf8' });
  if (probed.status !== 0) throw new Error(`ffprobe could not read ${file}: ${probed.stderr}`);
  const stream = JSON.parse(probed.stdout).streams[0];
  return { codec: stream.codec_name, rate: Number(stream.sample_rate), bits: Number(stream.bits_per_sample) };
}

async function themed(page, theme) {
  if ((await page.evaluate(() => document.documentElement.dataset.theme === 'light')) !== (theme === 'light')) await page.locator('.theme-switch').click();
  await page.waitForFunction((light) => (document.documentElement.dataset.theme === 'light') === light, theme === 'light', { timeout: SAFETY_MS });
}

// The panel at the top of the view, in each theme.
async function shotsOf(page, panel, name) {
  await panel.evaluate((element) => element.scrollIntoView({ block: 'start' }));
  for (const theme of ['dark', 'light']) {
    await themed(page, theme);
    await page.screenshot({ path: path.join(shots, `make-it-pass-${name}-${theme}.png`), fullPage: false });
  }
  await themed(page, 'dark');
}

async function run() {
  const home = mkdtempSync(path.join(tmpdir(), 'vorn-make-it-pass-'));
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

    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Delivery checks', exact: true }).click();
    await skipGuide(page, 'Delivery', SAFETY_MS);
    const card = page.getByRole('region', { name: 'Delivery spec' });
    await card.locator('.spec-lines li').first().waitFor({ timeout: SAFETY_MS });
    const specName = (await card.locator('.spec-name').textContent())?.trim() ?? '';
    await page.getByRole('button', { name: 'Choose the delivery folder…', exact: true }).click();
    await answerDialog(page, 'Choose the delivery folder', delivery, 'Open', SAFETY_MS);
    const verdict = await runCheck(page, SAFETY_MS);
    check((await verdict.getAttribute('data-verdict')) === 'fail', 'a full mix at 44.1 kHz 16-bit fails the spec');

    const panel = page.locator('.fix-panel-slot').getByRole('region', { name: 'Make it pass', exact: true });
    await panel.waitFor({ timeout: SAFETY_MS });
    check((await panel.getByRole('heading', { name: 'Make it pass' }).count()) === 1, 'the failing report offers Make it pass');
    await panel.getByRole('button', { name: 'Make it pass…', exact: true }).click();
    // Its guide opens the first time the form shows.
    await skipGuide(page, 'Make it pass', SAFETY_MS);
    await panel.getByRole('button', { name: 'Preview the fixed copy', exact: true }).click();
    const preview = panel.getByRole('region', { name: 'Preview of the fixed copy', exact: true });
    await Promise.race([preview.waitFor({ timeout: SAFETY_MS }), panel.getByRole('alert').waitFor({ timeout: SAFETY_MS }).catch(() => undefined)]);
    if (!(await preview.isVisible())) throw new Error(`failed: the plan is previewed (the panel says "${await panel.getByRole('alert').textContent()}")`);

    const headline = (await preview.locator('p strong').first().textContent()) ?? '';
    const folderName = /^\d+ changes? in (.+)$/.exec(headline)?.[1];
    check(folderName !== undefined && folderName !== path.basename(delivery), `the preview counts its changes in a folder of its own ("${headline}")`);
    const mixGroup = preview.locator('.fix-group').filter({ has: page.locator('h4', { hasText: FULL_MIX }) });
    const mixSteps = await mixGroup.locator('.fix-steps li').allTextContents();
    check(mixSteps.some((step) => step.startsWith('Converted') && step.includes('48')), `the full mix is to be converted to 48 kHz (${mixSteps.join(' | ')})`);
    const otherFiles = await preview.locator('.fix-group h4').allTextContents();
    check(!otherFiles.some((file) => file.includes('Instrumental')), `files that already meet the spec have no steps (${otherFiles.join(', ')})`);
    check(await panel.getByRole('button', { name: 'Make the fixed copy', exact: true }).isEnabled(), 'a plan with steps can be written');
    await shotsOf(page, panel, 'preview');

    // Every busy line the run shows, as it shows them: the run's progress messages are read as they come.
    await panel.evaluate((element) => {
      const seen = [];
      window.fixBusyLines = seen;
      new MutationObserver(() => {
        const text = element.querySelector('.fix-busy')?.textContent;
        if (text && seen.at(-1) !== text) seen.push(text);
      }).observe(element, { subtree: true, childList: true, characterData: true });
    });
    await panel.getByRole('button', { name: 'Make the fixed copy', exact: true }).click();
    const result = panel.getByRole('region', { name: 'The fixed copy', exact: true });
    await Promise.race([result.waitFor({ timeout: SAFETY_MS }), panel.getByRole('alert').waitFor({ timeout: SAFETY_MS }).catch(() => undefined)]);
    if (!(await result.isVisible())) throw new Error(`failed: the fixed copy is made (the panel says "${await panel.getByRole('alert').textContent()}")`);
    const busyLines = await page.evaluate(() => window.fixBusyLines);
    const known = [/^Writing the fixed copy…$/, /^Writing .+ \(\d+ of \d+\)…$/, /^Re-checking the fixed copy against the same spec…$/, /^Saving its receipt…$/];
    check(busyLines.some((line) => known[1].test(line)) && busyLines.every((line) => known.some((form) => form.test(line))), `the run names each file as it writes it (${busyLines.join(' | ')})`);
    // The run's last messages may come after its answer, on the event stream; none may stand under the result.
    await page.waitForTimeout(300);
    check((await panel.locator('.fix-busy').count()) === 0 && (await result.getByRole('button', { name: 'Undo', exact: true }).isEnabled()), 'no busy line stays once the copy is made');

    const said = (await result.locator('p').first().textContent()) ?? '';
    check(said.startsWith('The fixed copy meets the spec'), `the fixed copy passes its re-check ("${said}")`);
    check(said.includes(`(re-checked against ${specName}, revision `) && said.includes(` in ${folderName}`), 'the result names the spec and the fixed copy');
    check((await result.locator('.fix-failing li').count()) === 0, 'nothing still fails');
    check((await panel.getByRole('button', { name: 'Preview the fixed copy', exact: true }).count()) === 0, 'the result replaces the form and the preview');

    const fixed = path.join(work, folderName);
    const written = filesUnder(fixed);
    const audio = written.filter((file) => file.endsWith('.wav')).sort();
    check(JSON.stringify(audio) === JSON.stringify(FILES.map(({ file }) => file).sort()), `the fixed copy holds every audio file, under its own name (${written.join(', ')})`);
    const receipt = written.find((file) => file.endsWith('.vorncheck'));
    check(receipt !== undefined, `the fixed copy holds its receipt (${written.join(', ')})`);
    // The copy as it stands, compared with the receipt saved inside it: it records the audio as written.
    const comparison = await page.evaluate(
      async ({ receiptPath, root }) => {
        const token = new URL(window.location.href).searchParams.get('token') ?? '';
        const response = await fetch('/invoke/receipt_compare', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token, 'X-Vorn-Session': 'make-it-pass-test' },
          body: JSON.stringify({ receiptPath, root }),
        });
        return response.json();
      },
      { receiptPath: path.join(fixed, receipt), root: fixed },
    );
    check(comparison.ok === true && comparison.value.changes.length === 0 && comparison.value.unchanged === FILES.length, `the fixed copy matches its receipt (${JSON.stringify(comparison.value?.headline ?? comparison.error)})`);
    const formats = audio.map((file) => ({ file, ...audioFormat(path.join(fixed, file)) }));
    check(formats.every(({ rate, bits, codec }) => rate === 48000 && bits === 24 && codec === 'pcm_s24le'), `every file of the fixed copy is 48 kHz 24-bit (${formats.map(({ file, rate, bits }) => `${file} ${rate}/${bits}`).join(', ')})`);
    const original = audioFormat(path.join(delivery, FULL_MIX));
    check(original.rate === 44100 && original.bits === 16, 'the original full mix is untouched');
    await shotsOf(page, panel, 'result');

    // The fixed copy and its Undo are still there after a look at another screen.
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library', exact: true }).click();
    await page.locator('[data-screen-body="library"]').waitFor({ timeout: SAFETY_MS });
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Delivery checks', exact: true }).click();
    await result.waitFor({ timeout: SAFETY_MS });
    check((await result.locator('p').first().textContent()) === said, 'the fixed copy is still shown after a look at Library');

    await result.getByRole('button', { name: 'Undo', exact: true }).click();
    const note = panel.locator('.fix-note');
    await Promise.race([note.waitFor({ timeout: SAFETY_MS }), panel.getByRole('alert').waitFor({ timeout: SAFETY_MS }).catch(() => undefined)]);
    const undone = (await note.textContent().catch(() => '')) ?? '';
    check(undone.startsWith('Removed the fixed copy (') && undone.endsWith(' The original was never changed.'), `the undo says what it removed ("${undone}")`);
    check(!existsSync(fixed), 'the fixed copy is gone from the disk');
    check(filesUnder(delivery).length === FILES.length, 'the delivery still holds its own files');
    check(await panel.getByRole('button', { name: 'Make it pass…', exact: true }).isVisible(), 'the panel offers Make it pass again');

    check((await errorBanner(page)) === null, 'no error banner');
    check(errors.length === 0, `no page errors (${errors.join('; ')})`);
    check(consoleErrors.length === 0, `no console errors (${consoleErrors.join('; ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

main(run, shots, WHOLE_RUN_MS);
