// What the Delivery check tests share: a delivery folder made with sox, the program's own path dialog answered,
// and a check run on the Delivery check screen until it ends in a report or an error.

import { spawnSync } from 'node:child_process';
import { mkdirSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { textIfShown } from './harness.mjs';

// Makes `name` under `parent` with each of `files` ({ file, sox, synth }, `file` relative to the folder) and
// answers the folder's real path.
export function makeDelivery(parent, name, files) {
  const folder = path.join(parent, name);
  for (const item of files) {
    const target = path.join(folder, item.file);
    mkdirSync(path.dirname(target), { recursive: true });
    const made = spawnSync('sox', ['-n', ...item.sox, target, 'synth', ...item.synth]);
    if (made.status !== 0) throw new Error(`sox could not make ${item.file}: ${made.stderr}`);
  }
  return realpathSync(folder);
}

export async function answerDialog(page, title, value, button, timeout) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor({ timeout });
  await dialog.getByRole('textbox').fill(value);
  await dialog.getByRole('button', { name: button, exact: true }).click();
  await dialog.waitFor({ state: 'detached', timeout });
}

export async function screenError(page) {
  return textIfShown(page.locator('[data-screen-body="delivery"] [role="alert"]'));
}

// Runs the check and answers its verdict; fails with the screen's error when the check ends in one.
export async function runCheck(page, timeout) {
  await page.getByRole('button', { name: 'Check against the spec', exact: true }).click();
  const verdict = page.locator('.verdict');
  await Promise.race([verdict.waitFor({ timeout }), page.locator('[data-screen-body="delivery"] [role="alert"]').waitFor({ timeout }).catch(() => undefined)]);
  if (!(await verdict.isVisible())) throw new Error(`failed: the check ends in a report (the screen says "${await screenError(page)}")`);
  return verdict;
}
