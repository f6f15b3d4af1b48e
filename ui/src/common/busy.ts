// The program runs one scan and one build-like job (a bounce, stems, a conversion…) at a time and refuses another
// with a fixed sentence. The job it is busy with may be one this page never saw: one started before the page was
// loaded again, or from another page. A Stop that names no job ends whatever of that family runs, so the refusal
// can offer it, and the user can try again once it has stopped.

export type BusyFamily = 'scan' | 'build';

const REFUSALS: ReadonlyMap<string, BusyFamily> = new Map([
  ['A scan is already running. Stop it or wait for it to finish.', 'scan'],
  ['A build is already running.', 'build'],
  ['A build or conversion is already running.', 'build'],
]);

// The family of the job that a refusal says is running; null for any other sentence.
export function busyFamily(message: string | null): BusyFamily | null {
  return message === null ? null : (REFUSALS.get(message) ?? null);
}

// Sends the Stop that ends the job a refusal says is running: `cancel_scan` or `cancel_build`, naming no job. Gives
// whether one was sent (none for a sentence that is no such refusal).
export async function stopRunningJob(bridge: { cancelScan(): Promise<null>; cancelBuild(): Promise<null> }, message: string | null): Promise<boolean> {
  const family = busyFamily(message);
  if (family === null) return false;
  await (family === 'scan' ? bridge.cancelScan() : bridge.cancelBuild());
  return true;
}
