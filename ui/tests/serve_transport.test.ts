import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { Channel, errorText, invokerOf, NOT_ANSWERING, type NoArgs } from '../src/bridge/bridge';

// The served page with the program gone: its event stream is refused at every try, and so is every call.
class RefusedEventSource {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 2;
  static made: RefusedEventSource[] = [];
  readyState = RefusedEventSource.CONNECTING;
  closed = false;
  onopen: (() => void) | null = null;
  onmessage: ((event: MessageEvent<string>) => void) | null = null;
  onerror: (() => void) | null = null;

  constructor(readonly url: string) {
    RefusedEventSource.made.push(this);
    // The browser keeps trying a refused stream, so it stays CONNECTING between its errors.
    setTimeout(() => this.onerror?.(), 5);
  }

  close(): void {
    this.closed = true;
    this.readyState = RefusedEventSource.CLOSED;
  }
}

interface Table {
  scan_samples: { args: { root: string; onEvent: Channel<unknown> }; answer: unknown };
  app_status: { args: NoArgs; answer: unknown };
}

describe('a served page whose program has gone', () => {
  beforeAll(() => {
    vi.stubGlobal('window', { location: { href: 'http://127.0.0.1:9/?token=abc&session=s1' } });
    vi.stubGlobal('EventSource', RefusedEventSource);
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Failed to fetch')));
  });
  afterAll(() => vi.unstubAllGlobals());
  const invoke = invokerOf<Table>();

  // A call with a channel waits for the stream first; a stream that never opens must end the wait, or the job it
  // starts shows as running for ever.
  test('a call with a channel fails with a sentence, and the stream stops trying', async () => {
    const outcome = await Promise.race([
      invoke('scan_samples', { root: '/music', onEvent: new Channel(() => undefined) }).then(
        () => 'answered',
        (error: unknown) => errorText(error),
      ),
      new Promise((resolve) => setTimeout(() => resolve('still waiting'), 2000)),
    ]);
    expect(outcome).toBe(NOT_ANSWERING);
    expect(RefusedEventSource.made.at(-1)?.closed).toBe(true);
  });

  test('a call without one says the program is not answering, not the browser’s words', async () => {
    await expect(invoke('app_status').catch((error: unknown) => errorText(error))).resolves.toBe(NOT_ANSWERING);
  });
});
