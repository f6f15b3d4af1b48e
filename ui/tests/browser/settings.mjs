// The Settings screen in a real browser against the real program in serve mode, which plays into its test
// recording devices. The output device and the crash-report consent are changed and found kept after a reload; a
// studio profile written by the test is opened, checked and used, then saved again and read back from disk with
// its revision raised; the audit trail lists the profile's use and is exported. Screenshots of each section in
// both themes at 1360×860 and 1024×700 go into the build tree, and no text on the screen is cut off or drawn over
// another. Then, in a second run against a stand-in update site, a newer version is shown with its notes as text
// and its download is shown as it comes and stopped, leaving nothing behind, after a crash report the last run
// left is removed from Settings.
//
//   node settings.mjs --program PATH/vorn-audio --out DIR
//
// Run from the build tree's page folder, whose node_modules holds playwright-core. Any error the page raises or
// logs fails the run. Every wait is on a condition; the timeouts are safety nets only.

import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { argument, check, comesTrue, errorBanner, finish, launchBrowser, main, openPage, skipWelcome, startProgram, switchTheme, themeOf, waitOrAlert } from './harness.mjs';

const SAFETY_MS = 30_000;
const WHOLE_RUN_MS = 190_000;
const DEVICES = ['Test Speakers', 'Test Headphones'];

const program = argument('--program');
const shots = argument('--out');

// A studio profile as another computer of the studio saved it, with one problem the check names.
function writeProfile(folder) {
  const file = path.join(folder, 'Northlight Studio.vornprofile');
  const profile = {
    vornprofile: 1,
    name: 'Northlight Studio',
    revision: 2,
    author: 'Ana Ruiz',
    notes: 'House style for every delivery. <b>Not bold</b>',
    naming: { numberFiles: true, groupFolders: true, namePrefix: 'NL' },
    build: { daw: 'reaper', sampleRate: 48000, format: 'i24', aaf: false },
    style: { names: { drums: 'DRM', vocals: 'VOX' }, colours: { drums: '#E0453A' } },
    lexicon: [
      { term: 'Gtr Amp B', group: 'guitars', instrument: 'Electric Guitar' },
      { term: 'Gtr Amp B', group: 'guitars', instrument: null },
    ],
    specs: [],
    branding: { name: 'Northlight Studio', logo: null, accent: '#2266AA', title: '', intro: '', footer: '', contact: 'deliveries@northlight.example', creditVorn: true },
  };
  writeFileSync(file, JSON.stringify(profile, null, 2));
  return file;
}

// A small logo: a PNG of 8×4 pixels in two colours, written whole.
function writeLogo(folder) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(8, 0);
  header.writeUInt32BE(4, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < 4; y += 1) {
    rows.push(Buffer.from([0]));
    for (let x = 0; x < 8; x += 1) rows.push(Buffer.from(x < 4 ? [0x22, 0x66, 0xaa] : [0xff, 0xff, 0xff]));
  }
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  const file = path.join(folder, 'Northlight logo.png');
  writeFileSync(file, png);
  return file;
}

// An update site on 127.0.0.1 over https with a certificate of its own: the manifest of a newer version signed
// with a key made here, and its package, sent slowly enough to be stopped while it comes.
async function startUpdateSite(folder) {
  const keyFile = path.join(folder, 'site-key.pem');
  const certificate = path.join(folder, 'site-cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', keyFile, '-out', certificate], { stdio: 'ignore' });
  const signing = generateKeyPairSync('ed25519');
  const publicHex = Buffer.from(signing.publicKey.export({ format: 'jwk' }).x, 'base64url').toString('hex');
  const pkg = Buffer.alloc(4 * 1024 * 1024, 'x');
  const digest = createHash('sha256').update(pkg).digest('hex');
  const signature = sign(null, Buffer.from(`vorn-update/1\n0.2.0\nlinux-x86_64-deb\n${digest}`), signing.privateKey).toString('base64');
  let base = '';
  const server = createServer({ key: readFileSync(keyFile), cert: readFileSync(certificate) }, (request, response) => {
    if (request.url === '/latest.json') {
      const entry = { url: `${base}/vorn-audio.deb`, signature, size: pkg.length };
      const manifest = JSON.stringify({ version: '0.2.0', notes: 'Faster scans. <i>Not italic</i>', url: `${base}/notes`, platforms: { 'linux-x86_64-deb': entry } });
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(manifest) });
      response.end(manifest);
      return;
    }
    if (request.url !== '/vorn-audio.deb') {
      response.writeHead(404, { 'Content-Length': 0 });
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': pkg.length });
    let sent = 0;
    const step = 64 * 1024;
    const more = () => {
      if (response.destroyed) return;
      if (sent >= pkg.length) return void response.end();
      response.write(pkg.subarray(sent, sent + step));
      sent += step;
      // Quick at first, so the progress shows, then slow: the screenshots taken before Stop may take seconds on a
      // busy machine, and the package must still be coming when Stop is pressed.
      setTimeout(more, sent < 8 * step ? 150 : 2_000);
    };
    more();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `https://127.0.0.1:${server.address().port}`;
  return { server, base, publicHex, certificate };
}

function block(page, id) {
  return page.locator(`[data-block="${id}"]`);
}

async function openSettings(page) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-screen-body="settings"]').getByRole('heading', { name: 'Settings', exact: true }).waitFor({ timeout: SAFETY_MS });
}

async function typePath(page, title, file, button) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor({ timeout: SAFETY_MS });
  await dialog.getByRole('textbox').fill(file);
  await dialog.getByRole('button', { name: button, exact: true }).click();
}

// The texts of the screen that are cut off at their right edge, and the pairs of blocks or controls drawn over
// one another.
function layoutFaults(page) {
  return page.evaluate(() => {
    const screen = document.querySelector('[data-screen-body="settings"]');
    const faults = [];
    if (!screen) return ['no screen'];
    const seen = (element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
    };
    for (const element of screen.querySelectorAll('button, h1, h2, h3, label, .field > span, .settings-nav a, dt, dd, p, li > span, li > strong, option')) {
      if (!seen(element) || element.tagName === 'OPTION') continue;
      if (element.scrollWidth > element.clientWidth + 1) faults.push(`cut off: "${element.textContent?.trim().slice(0, 60)}"`);
    }
    const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
    const groups = [...screen.querySelectorAll('.settings-block'), ...screen.querySelectorAll('.settings-row, .settings-grid, .settings-list, .settings-groups')];
    for (const group of groups) {
      const parts = [...group.children].filter(seen).map((child) => [child, child.getBoundingClientRect()]);
      for (let i = 0; i < parts.length; i += 1) {
        for (let j = i + 1; j < parts.length; j += 1) {
          if (overlap(parts[i][1], parts[j][1])) faults.push(`overlap: "${parts[i][0].textContent?.trim().slice(0, 40)}" and "${parts[j][0].textContent?.trim().slice(0, 40)}"`);
        }
      }
    }
    // A row of a list reads from its name: nothing of the row stands above it.
    for (const row of screen.querySelectorAll('.settings-list > li')) {
      const [name, ...rest] = [...row.children].filter(seen).map((child) => child.getBoundingClientRect());
      if (name && rest.some((box) => box.bottom <= name.top + 1)) faults.push(`a row of a list doesn't start with its name: "${row.textContent?.trim().slice(0, 40)}"`);
    }
    const blocks = [...screen.querySelectorAll('.settings-block')].map((element) => element.getBoundingClientRect());
    for (let i = 0; i + 1 < blocks.length; i += 1) if (overlap(blocks[i], blocks[i + 1])) faults.push(`blocks ${i} and ${i + 1} overlap`);
    return faults;
  });
}

const SECTIONS = ['appearance', 'profile', 'branding', 'groups', 'audit', 'delivery-profiles', 'playback', 'help'];

// One state of the screen with `shown` in view, at both window sizes and in both themes.
async function shotsOf(page, name, shown) {
  const first = await themeOf(page);
  for (const size of [
    { width: 1360, height: 860 },
    { width: 1024, height: 700 },
  ]) {
    await page.setViewportSize(size);
    await shown.evaluate((element) => element.scrollIntoView({ block: 'start' }));
    for (const theme of ['dark', 'light']) {
      await switchTheme(page, theme);
      await page.screenshot({ path: path.join(shots, `settings-${name}-${size.width}-${theme}.png`) });
    }
  }
  await switchTheme(page, first);
  await page.setViewportSize({ width: 1360, height: 860 });
}

// Each section in view at both window sizes and in both themes; its layout checked at each size.
async function shotsOfSections(page) {
  const first = await themeOf(page);
  for (const size of [
    { width: 1360, height: 860 },
    { width: 1024, height: 700 },
  ]) {
    await page.setViewportSize(size);
    const faults = await layoutFaults(page);
    check(faults.length === 0, `at ${size.width}×${size.height} no text is cut off or drawn over another (${faults.slice(0, 5).join('; ')})`);
    for (const section of SECTIONS) {
      await block(page, section).evaluate((element) => element.scrollIntoView({ block: 'start' }));
      for (const theme of ['dark', 'light']) {
        await switchTheme(page, theme);
        await page.screenshot({ path: path.join(shots, `settings-${section}-${size.width}-${theme}.png`) });
      }
    }
  }
  await switchTheme(page, first);
  await page.setViewportSize({ width: 1360, height: 860 });
}

async function run() {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), 'vorn-settings-')));
  const profileFile = writeProfile(home);
  process.env.VORN_TEST_OUTPUT = DEVICES.join(',');
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} ${message.location().url ?? ''}`);
    });
    await skipWelcome(page, SAFETY_MS);
    await openSettings(page);
    // The studio blocks' guide opens once, the first time they are on screen.
    const guide = page.getByRole('dialog', { name: /^Settings › studio/ });
    await guide.waitFor({ timeout: SAFETY_MS });
    check((await guide.getByRole('heading').textContent()) === 'Studio profile', 'the studio guide opens on the studio profile');
    await guide.getByRole('button', { name: 'Skip', exact: true }).click();
    await guide.waitFor({ state: 'detached', timeout: SAFETY_MS });

    // A section's link takes the keyboard to the section: the next Tab goes on from there, not from the top.
    await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('link', { name: 'Playback' }).press('Enter');
    const atSection = await comesTrue(page, () => document.activeElement?.id === 'settings-playback-title');
    check(atSection, `the Playback link takes the focus to its section (${await page.evaluate(() => document.activeElement?.textContent)})`);

    // 1. The output device: the program's devices are offered, one is chosen and opened.
    const playback = block(page, 'playback');
    const select = playback.locator('[data-setting="device"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-setting="device"] option').length >= 3, null, { timeout: SAFETY_MS });
    const labels = await select.locator('option').allTextContents();
    check(labels[0] === `System default (${DEVICES[0]})` && labels.includes(DEVICES[1]), `the devices are offered with the default named (${labels.join(', ')})`);
    await select.selectOption(DEVICES[1]);
    await waitOrAlert(page, playback, playback.getByText(`Ready: ${DEVICES[1]} at 48.0 kHz.`), 'the chosen device opens');
    // Started from the keyboard: the button is taken from the focus while it looks, and gets it back after.
    await playback.getByRole('button', { name: 'Look again' }).press('Enter');
    await waitOrAlert(page, playback, playback.getByText('Looked again: 2 outputs found.'), 'the devices are looked for again');
    const kept = await comesTrue(page, () => document.activeElement?.textContent === 'Look again');
    check(kept, `"Look again" has the focus back once it has looked (${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80))})`);
    // A connection test with no Pro Tools to reach: the answer is said as well as shown, and the button has the focus back.
    const ptTest = page.locator('.pt-test');
    await ptTest.getByRole('button', { name: 'Test Pro Tools connection' }).press('Enter');
    await waitOrAlert(page, ptTest, ptTest.locator('p'), 'the Pro Tools connection test answers', 60_000);
    const answered = ((await ptTest.locator('p').first().textContent()) ?? '').replace(/^✓ /, '');
    const ptTold = await comesTrue(page, (text) => document.getElementById('announcer')?.textContent === text && document.activeElement?.textContent === 'Test Pro Tools connection', answered);
    check(ptTold, `the connection test's answer is said and its button has the focus back (${answered} | ${await page.evaluate(() => [document.getElementById('announcer')?.textContent, document.activeElement?.outerHTML.slice(0, 80)].join(' | '))})`);
    check((await select.inputValue()) === DEVICES[1], 'looking again keeps the chosen device');

    // 2. The crash-report consent, off at first, turned on and stored by the program.
    const consent = page.locator('[data-setting="crash-consent"]');
    await page.waitForFunction(() => document.querySelector('[data-setting="crash-consent"]')?.disabled === false, null, { timeout: SAFETY_MS });
    check(!(await consent.isChecked()), 'crash reports are not sent automatically at first');
    await consent.check();
    await waitOrAlert(page, block(page, 'help'), page.getByText('Saved: crash reports are sent automatically.'), 'the consent is saved');

    // 3. Both kept after a reload: the device by the page, the consent by the program.
    await page.reload();
    await openSettings(page);
    await page.waitForFunction(() => document.querySelectorAll('[data-setting="device"] option').length >= 3, null, { timeout: SAFETY_MS });
    check((await select.inputValue()) === DEVICES[1], 'the chosen device is kept after a reload');
    await page.waitForFunction(() => document.querySelector('[data-setting="crash-consent"]')?.disabled === false, null, { timeout: SAFETY_MS });
    check(await consent.isChecked(), 'the crash-report consent is kept after a reload');
    const reports = JSON.parse(readFileSync(path.join(home, 'data', 'audio.vorn.desktop', 'reports.json'), 'utf8'));
    check(Object.values(reports).includes(true), `the program keeps the consent on disk (${JSON.stringify(reports)})`);

    // 4. A file that isn't a profile says so in the studio block and opens nothing; a studio profile opened and
    // checked shows its name, revision, notes as text, summary and problem.
    const studio = block(page, 'profile');
    const broken = path.join(home, 'Broken.vornprofile');
    writeFileSync(broken, '{"vornprofile": 1, "name": ');
    await studio.getByRole('button', { name: 'Open .vornprofile…' }).click();
    await typePath(page, 'Open a studio profile', broken, 'Open');
    const refusal = studio.locator('[data-said="profile"][role="alert"]');
    await refusal.waitFor({ timeout: SAFETY_MS });
    check(((await refusal.textContent()) ?? '').length > 10, `a damaged profile is refused with a sentence (${await refusal.textContent()})`);
    check((await studio.locator('[data-profile="preview"]').count()) === 0, 'a damaged profile opens no preview');
    await studio.getByRole('button', { name: 'Open .vornprofile…' }).click();
    await typePath(page, 'Open a studio profile', profileFile, 'Open');
    const preview = studio.locator('[data-profile="preview"]');
    await waitOrAlert(page, studio, preview, 'the profile opens');
    check((await preview.getByRole('heading').textContent()) === 'Northlight Studio revision 2', 'the preview names the profile and its revision');
    check((await preview.getByText('House style for every delivery. <b>Not bold</b>').count()) === 1, 'the notes are shown as text, never as markup');
    const summary = (await preview.locator('[data-profile="summary"]').textContent()) ?? '';
    check(summary.includes('REAPER') && summary.includes('48'), `the check sums up the bounce settings (${summary})`);
    const problems = (await preview.locator('[data-profile="problems"]').textContent()) ?? '';
    check(problems.includes('Gtr Amp B'), `the check names the term given twice (${problems})`);
    await shotsOf(page, 'profile-preview', studio);

    // 5. Used: the terms, the group style and the branding are this computer's now, and the default profile.
    await preview.getByRole('button', { name: 'Use this profile' }).click();
    await studio.getByText('Using “Northlight Studio” (revision 2) on this computer.').waitFor({ timeout: SAFETY_MS });
    check((await studio.locator('[data-profile="using"]').textContent()) === 'Using Northlight Studio (revision 2) from Ana Ruiz.', 'the block says which profile is in use');
    check((await block(page, 'groups').getByRole('textbox', { name: 'Name of Drums' }).inputValue()) === 'DRM', 'the group names are the profile’s');
    check((await block(page, 'terms').locator('[data-term="Gtr Amp B"]').count()) === 1, 'the profile’s term is added once');
    check((await block(page, 'branding').getByRole('textbox', { name: 'Studio or company name' }).inputValue()) === 'Northlight Studio', 'the branding is the profile’s');
    const deliveryRow = block(page, 'delivery-profiles').locator('[data-profile-row="studio-profile"]');
    check((await deliveryRow.getByRole('textbox', { name: 'Profile name' }).inputValue()) === 'Northlight Studio (studio profile)', 'its bounce settings are a delivery profile');
    check((await deliveryRow.getByText('REAPER · 48 kHz · 24-bit · numbered').count()) === 1, 'the delivery profile reads as the profile’s bounce settings');
    check(await deliveryRow.getByRole('radio', { name: 'Default' }).isChecked(), 'the studio’s delivery profile is the default');

    // 6. This computer's own touches: a logo read by the program, a group renamed and one recoloured (the
    // built-in colour, which isn't kept, and another that is).
    const branding = block(page, 'branding');
    await branding.getByRole('button', { name: 'Choose the logo…', exact: true }).click();
    await typePath(page, 'Choose a logo', writeLogo(home), 'Open');
    await waitOrAlert(page, branding, branding.getByRole('img', { name: 'Logo Northlight logo.png' }), 'the logo is read');
    check((await branding.getByText('Logo Northlight logo.png saved.').count()) === 1, 'the logo is saved with a word');
    const groups = block(page, 'groups');
    await groups.getByRole('textbox', { name: 'Name of Bass' }).fill('Low End');
    await groups.getByLabel('Colour of Keys').fill('#7bd389');
    await groups.getByLabel('Colour of FX').fill('#123abc');

    // 7. Saved again under its name: the file on disk carries the next revision and this computer's style.
    const saved = path.join(home, 'Northlight again.vornprofile');
    await studio.getByRole('button', { name: 'Save as .vornprofile…' }).click();
    await typePath(page, 'Save the studio profile', saved, 'Save');
    await waitOrAlert(page, studio, studio.getByText('Saved as Northlight again.vornprofile (revision 3). Share it with the studio\'s other computers.'), 'the profile is saved');
    const written = JSON.parse(readFileSync(saved, 'utf8'));
    check(written.name === 'Northlight Studio' && written.revision === 3, `the saved profile is revision 3 of its name (${written.name} ${written.revision})`);
    check(written.style.names.bass === 'Low End' && written.style.names.drums === 'DRM', 'the saved profile carries this computer’s group names');
    check(JSON.stringify(written.style.colours) === JSON.stringify({ drums: '#E0453A', fx: '#123ABC' }), `the saved profile keeps only colours that differ from Vorn’s (${JSON.stringify(written.style.colours)})`);
    check(written.branding?.logo?.mime === 'image/png' && written.branding.logo.fileName === 'Northlight logo.png', 'the saved profile carries the logo');
    check(written.build?.daw === 'reaper' && written.branding?.name === 'Northlight Studio', 'the saved profile carries the bounce settings and the branding');

    // 8. The audit trail lists the profile's use, only under Everything, and exports it.
    const audit = block(page, 'audit');
    const show = audit.getByRole('combobox', { name: 'Show' });
    await show.selectOption('checks');
    await audit.getByText('Nothing recorded for this yet.').waitFor({ timeout: SAFETY_MS });
    await show.selectOption('all');
    await waitOrAlert(page, audit, audit.getByText('1 action in the trail for this.'), 'the trail lists the profile’s use');
    check((await audit.getByText('Studio profile applied', { exact: true }).count()) === 1, 'the entry is labelled “Studio profile applied”');
    const csv = path.join(home, 'trail.csv');
    await audit.getByRole('button', { name: 'Export CSV…' }).click();
    await typePath(page, 'Export the audit trail as CSV', csv, 'Save');
    await waitOrAlert(page, audit, audit.getByText('Saved the audit trail (1 action) as CSV.'), 'the trail is exported');
    check(existsSync(csv) && readFileSync(csv, 'utf8').includes('Northlight Studio'), 'the CSV on disk holds the entry');

    // 9. What a person sees, section by section.
    await shotsOfSections(page);

    // 10. Done goes back where Settings was opened from.
    await page.locator('[data-screen-body="settings"]').getByRole('button', { name: 'Done', exact: true }).click();
    await page.getByRole('heading', { name: 'What are you working on?' }).waitFor({ timeout: SAFETY_MS });

    const banner = await errorBanner(page);
    check(banner === null, `no error banner shows (got "${banner}")`);
    check(errors.length === 0, `the page raised and logged no errors (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
  }
}

// A newer version offered by the update site: its notes shown as text, its download shown as it comes and
// stopped, leaving nothing behind and the offer as it was.
async function runUpdate() {
  const home = realpathSync(mkdtempSync(path.join(tmpdir(), 'vorn-settings-update-')));
  const site = await startUpdateSite(home);
  const installer = path.join(home, 'installer');
  writeFileSync(installer, `#!/bin/sh\ntouch '${path.join(home, 'installed')}'\n`);
  chmodSync(installer, 0o755);
  Object.assign(process.env, {
    VORN_UPDATE_SITE: site.base,
    VORN_UPDATE_KEY: site.publicHex,
    VORN_TRUSTED_CERTIFICATES: site.certificate,
    VORN_UPDATE_INSTALLER: installer,
  });
  // The last run ended without its normal exit: its marker is still there, so this run has a crash report waiting.
  const data = path.join(home, 'data', 'audio.vorn.desktop');
  mkdirSync(data, { recursive: true });
  writeFileSync(path.join(data, 'running.marker'), '0.1.0');
  const { child, address } = startProgram(program, home);
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, await address);
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(`${message.text()} ${message.location().url ?? ''}`);
    });
    await skipWelcome(page, SAFETY_MS);
    await openSettings(page);
    await page.getByRole('dialog', { name: /^Settings › studio/ }).getByRole('button', { name: 'Skip', exact: true }).click();

    // The waiting crash report, removed from Settings: the program's folder of reports is empty after it.
    const waiting = page.locator('[data-setting="crash-waiting"]');
    await waiting.getByText('1 crash report is waiting.').waitFor({ timeout: SAFETY_MS });
    await waiting.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.getByText('Removed: the waiting crash reports are gone.').waitFor({ timeout: SAFETY_MS });
    check((await waiting.count()) === 0, 'no crash report is said to wait after the removal');
    const reports = path.join(data, 'Crash reports');
    check(!existsSync(reports) || readdirSync(reports).length === 0, 'the crash report is gone from disk');
    const update = page.locator('[data-setting="update"]');
    await update.getByRole('button', { name: 'Check for updates' }).click();
    await waitOrAlert(page, update, update.getByText('Vorn Audio 0.2.0 is out.'), 'the newer version is found');
    check((await update.getByText('Faster scans. <i>Not italic</i>').count()) === 1, 'the update notes are shown as text, never as markup');
    await update.getByRole('button', { name: 'Update to 0.2.0' }).click();
    await update.getByText(/^Downloading the update… \d+%$/).waitFor({ timeout: SAFETY_MS });
    await page.waitForFunction(() => /… ([1-9]\d*)%$/.test(document.querySelector('[data-setting="update"] [role="status"]')?.textContent ?? ''), null, { timeout: SAFETY_MS });
    check(Number(await update.getByRole('progressbar').getAttribute('aria-valuenow')) > 0, 'the progress bar grows as the update comes');
    await shotsOf(page, 'update-download', block(page, 'help'));
    const offer = page.locator('[data-banner="update"]');
    check((await offer.getByRole('button', { name: 'Stop', exact: true }).count()) === 1, 'the update banner offers Stop while the update downloads');
    await update.getByRole('button', { name: 'Stop', exact: true }).click();
    await page.getByText('Stopped: the update wasn’t installed, and nothing was changed.').waitFor({ timeout: SAFETY_MS });
    check((await update.getByRole('button', { name: 'Update to 0.2.0' }).count()) === 1, 'after a stop the update is offered again');
    const updates = path.join(home, 'data', 'audio.vorn.desktop', 'Updates');
    check(!existsSync(updates) || readdirSync(updates).length === 0, 'a stopped download leaves no file behind');
    check(!existsSync(path.join(home, 'installed')), 'a stopped download runs no installer');
    const banner = await errorBanner(page);
    check(banner === null, `no error banner shows after the stop (got "${banner}")`);
    check(errors.length === 0, `the page raised and logged no errors while updating (${errors.join(' | ')})`);
  } finally {
    await finish(browser, child, home);
    site.server.close();
  }
}

main(async () => {
  await run();
  await runUpdate();
}, shots, WHOLE_RUN_MS);
