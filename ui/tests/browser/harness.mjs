// What the browser tests share: their arguments, the count of passed checks, the program started in serve mode
// with its own home, Debian's chromium driven by playwright-core, the error banner, waiting for a result or the
// error shown instead, the theme switch, whether a text is drawn whole, and the run itself with its guard against
// hanging.
//
// The tests run from the build tree's page folder, whose node_modules holds playwright-core.

import { spawn } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(pathToFileURL(path.join(process.cwd(), 'package.json')));
const { chromium } = require('playwright-core');

const BROWSER = '/usr/bin/chromium';

export function argument(name) {
  const at = process.argv.indexOf(name);
  const value = at === -1 ? undefined : process.argv[at + 1];
  if (!value) throw new Error(`missing ${name}`);
  return path.resolve(value);
}

let passed = 0;
export function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  passed += 1;
  console.log(`ok - ${what}`);
}

// Starts `program` in serve mode with `home` as its home (and `env` added to its environment) and answers the
// address it prints.
export function startProgram(program, home, env = {}) {
  const child = spawn(program, ['--serve'], {
    env: {
      ...process.env,
      ...env,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      HOME: home,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const address = new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/.exec(seen);
      if (found) resolve(found[0]);
    });
    child.stderr.on('data', (chunk) => process.stderr.write(chunk));
    child.on('exit', (code) => reject(new Error(`the program ended early (${code})`)));
  });
  return { child, address };
}

export function launchBrowser() {
  return chromium.launch({ executablePath: BROWSER, headless: true, args: ['--no-sandbox'] });
}

// Closes the browser, ends the program and removes its home. The program may still be writing its analysis
// cache; the home goes once it has ended.
export async function finish(browser, child, home) {
  await browser.close();
  const ended = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await ended;
  rmSync(home, { recursive: true, force: true, maxRetries: 3 });
}

// A page at the program's address, with the errors it raises gathered in `errors`.
export async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1360, height: 860 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  return { page, errors };
}

// First run: the welcome, which the user skips, then Home.
export async function skipWelcome(page, timeout) {
  await page.getByRole('heading', { name: 'Welcome to Vorn Audio' }).waitFor({ timeout });
  await page.getByRole('button', { name: 'Skip', exact: true }).click();
  await page.getByRole('heading', { name: 'What are you working on?' }).waitFor({ timeout });
}

// Home's "Open folder", with the folder typed into the path dialog as serve mode asks for it.
export async function openFolderThroughDialog(page, folder, timeout) {
  await page.getByRole('button', { name: 'Open folder', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Choose a folder of stems' });
  await dialog.waitFor({ timeout });
  await dialog.getByRole('textbox').fill(folder);
  await dialog.getByRole('button', { name: 'Open', exact: true }).click();
}

// The text of the first element `locator` matches if the page shows one now, else null: a locator's own
// textContent waits half a minute for an element that may rightly never come.
export async function textIfShown(locator) {
  return (await locator.count()) > 0 ? locator.first().textContent() : null;
}

// Closes the short guide named `name` once it opens: a guide opens the first time its screen or panel shows, and
// its card may lie over what a test clicks next.
export async function skipGuide(page, name, timeout) {
  const card = page.getByRole('dialog', { name: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} · `) });
  await card.waitFor({ timeout }).catch(() => {
    throw new Error(`failed: the guide "${name}" opens`);
  });
  await card.getByRole('button', { name: 'Skip', exact: true }).click();
  await card.waitFor({ state: 'detached', timeout });
}

export async function errorBanner(page) {
  return textIfShown(page.locator('[data-banner="error"] .banner-text'));
}

// The first text of an alert inside `scope`, or null.
export async function alertIn(scope) {
  return textIfShown(scope.locator('[role="alert"], .error-text'));
}

// Waits for `wanted` or for an error shown inside `scope`, and fails with the error's words.
// Whether `test` comes true in the page within `timeout`: for a check that reports what it found rather than fails
// at the wait.
export function comesTrue(page, test, arg = null, timeout = 5_000) {
  return page.waitForFunction(test, arg, { timeout }).then(
    () => true,
    () => false,
  );
}

export async function waitOrAlert(page, scope, wanted, what, timeout = 60_000) {
  const alert = scope.locator('[role="alert"], .error-text').first();
  await Promise.race([wanted.waitFor({ timeout }), alert.waitFor({ timeout }).then(() => undefined, () => undefined)]);
  if (!(await wanted.isVisible())) throw new Error(`failed: ${what} (the page says "${await alertIn(scope)}", banner "${await errorBanner(page)}")`);
}

// Turns the guides off on Settings. A guide's card takes the focus as it opens and hands it back to whatever held it
// then, so where the focus lands after a result would hang on when a guide happened to open.
export async function turnGuidesOff(page) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('checkbox', { name: 'Show a short guide the first time each screen opens' }).uncheck();
}

// Whether a finished result was told: its heading `title` took the focus the page was left with, and its headline,
// starting with `said`, went to the page's live region. `held` names what holds the focus, for a failure's words.
export async function resultTold(page, title, said, timeout = 5_000) {
  const focused = await page
    .waitForFunction((text) => /^H[2-4]$/.test(document.activeElement?.tagName ?? '') && document.activeElement?.textContent === text, title, { timeout })
    .then(
      () => true,
      () => false,
    );
  const told = await page
    .waitForFunction((start) => document.getElementById('announcer')?.textContent?.startsWith(start) === true, said, { timeout })
    .then(
      () => true,
      () => false,
    );
  const held = await page.evaluate(() => `${document.activeElement?.tagName} "${(document.activeElement?.textContent ?? '').slice(0, 40)}"`);
  return { focused, told, held };
}

// Starts keeping every text the page's live region says from now on. Returns a function that gives what was said
// since, so a test can tell whether a result was said once whenever it came, and whether an old line was said again.
export async function hearAnnouncer(page) {
  await page.evaluate(() => {
    window.heardSaid = [];
    const region = document.getElementById('announcer');
    new MutationObserver(() => {
      if (region.textContent) window.heardSaid.push(region.textContent);
    }).observe(region, { childList: true, characterData: true, subtree: true });
  });
  return () => page.evaluate(() => [...window.heardSaid]);
}

// The theme the page shows, as the style sheet reads it.
export function themeOf(page) {
  return page.evaluate(() => document.documentElement.dataset.theme);
}

// Switches the theme with the side bar's button and waits until the page shows it.
export async function switchTheme(page, wanted, timeout = 60_000) {
  if ((await themeOf(page)) === wanted) return;
  await page.locator('.theme-switch').click();
  await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, wanted, { timeout });
}

// Whether an element's text is drawn whole: nothing cut off at its right edge.
export function shownWhole(locator) {
  return locator.evaluate((element) => element.scrollWidth <= element.clientWidth);
}

// Runs `run` with the screenshot folder made, fails the whole run after `wholeRunMs`, and prints the tally.
export function main(run, shots, wholeRunMs) {
  const guard = setTimeout(() => {
    console.error(`failed: the run took longer than ${wholeRunMs / 1000} s`);
    process.exit(1);
  }, wholeRunMs);
  mkdirSync(shots, { recursive: true });
  run().then(
    () => {
      clearTimeout(guard);
      console.log(`${passed} passed, 0 failed`);
    },
    (error) => {
      clearTimeout(guard);
      console.error(error instanceof Error ? error.message : error);
      console.log(`${passed} passed, 1 failed`);
      process.exit(1);
    },
  );
}
