import { describe, expect, test } from 'vitest';
import { busyFamily, stopRunningJob } from '../src/common/busy';

function bridge() {
  const sent: string[] = [];
  return {
    sent,
    cancelScan: (...args: unknown[]) => (sent.push(`cancel_scan ${JSON.stringify(args)}`), Promise.resolve(null)),
    cancelBuild: (...args: unknown[]) => (sent.push(`cancel_build ${JSON.stringify(args)}`), Promise.resolve(null)),
  };
}

describe('a refusal because the program is busy with another job', () => {
  // The Stop names no job: the one running may be of any kind of its family, started by a page this one never saw.
  test.each([
    ['A scan is already running. Stop it or wait for it to finish.', 'scan', ['cancel_scan []']],
    ['A build is already running.', 'build', ['cancel_build []']],
    ['A build or conversion is already running.', 'build', ['cancel_build []']],
    ['Stopped before finishing. Nothing was changed.', null, []],
    ['A build is already running', null, []],
    [null, null, []],
  ] as const)('%j stops %j', async (message, family, sent) => {
    const fake = bridge();
    expect(busyFamily(message)).toBe(family);
    expect(await stopRunningJob(fake, message)).toBe(family !== null);
    expect(fake.sent).toEqual(sent);
  });

  test('a Stop the program refuses fails, for the caller to show', async () => {
    const refusing = { cancelScan: () => Promise.reject(new Error('Lost the connection to Vorn Audio.')), cancelBuild: () => Promise.resolve(null) };
    await expect(stopRunningJob(refusing, 'A scan is already running. Stop it or wait for it to finish.')).rejects.toThrow('Lost the connection');
  });
});
