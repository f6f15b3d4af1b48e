// The one way the page reaches the program: a command module's `invoke(name, args)`, typed by the module's table
// of commands (`invokerOf`). Which road a call takes is hidden here. In the desktop window it goes through the web
// view's script message handler `vorn`, whose promise settles with the program's answer; when the page is served
// to a browser it is a POST to the same origin, and the progress messages come back on one event stream. The
// command modules call `invoke` and never ask which road is in use; the screens call the command modules.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// The program's answer, the same shape on both roads.
interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { vorn?: ScriptMessageHandler } };
    // The window's shell delivers each progress message by calling this, in the order the program sent them.
    __vornChannel?: (channel: number, message: unknown) => void;
    // The window's shell hands the paths of files dropped on it to this (app/drop.ts).
    __vornDrop?: (paths: string[]) => void;
  }
}

const channelPrefix = '__CHANNEL__:';

interface ChannelSink {
  deliver(message: unknown): void;
}

let nextChannelId = 1;
const openChannels = new Map<number, ChannelSink>();

function rethrowLater(error: unknown): void {
  // Outside the delivery, so that one failing handler neither breaks the bridge nor stops later messages.
  setTimeout(() => {
    throw error;
  }, 0);
}

function deliverToChannel(channel: number, message: unknown): void {
  openChannels.get(channel)?.deliver(message);
}

// A progress channel for one call: put it anywhere in the arguments and its messages reach `onMessage`, one at
// a time, in the order the program sent them.
// A channel made with `outlivesCall` keeps listening after its call was answered (a drag reports its end long
// after it started) until `close` lets it go; it is let go at once when its call fails.
export class Channel<T = unknown> implements ChannelSink {
  readonly id: number;
  readonly outlivesCall: boolean;
  readonly #onMessage: (message: T) => void;

  constructor(onMessage: (message: T) => void, options: { outlivesCall?: boolean } = {}) {
    this.id = nextChannelId++;
    this.#onMessage = onMessage;
    this.outlivesCall = options.outlivesCall === true;
  }

  close(): void {
    if (openChannels.get(this.id) === this) openChannels.delete(this.id);
  }

  deliver(message: unknown): void {
    try {
      this.#onMessage(message as T);
    } catch (error) {
      rethrowLater(error);
    }
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

// The arguments as the program reads them: each channel replaced by its reference text.
function encodeArgs(value: unknown, channels: Channel<unknown>[]): unknown {
  if (value instanceof Channel) {
    channels.push(value);
    return `${channelPrefix}${value.id}`;
  }
  if (Array.isArray(value)) return value.map((item) => encodeArgs(item, channels));
  if (isPlainObject(value)) {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) out[key] = encodeArgs(item, channels);
    return out;
  }
  return value;
}

function readAnswer(name: string, reply: unknown): Answer {
  if (typeof reply === 'object' && reply !== null && typeof (reply as { ok?: unknown }).ok === 'boolean') {
    return reply as Answer;
  }
  throw new Error(`The answer to ${name} could not be read.`);
}

interface Transport {
  send(name: string, args: unknown, hasChannels: boolean): Promise<Answer>;
  // True when no progress message can arrive after the call's answer, so its channels may be let go then.
  readonly answerFollowsMessages: boolean;
}

class WindowTransport implements Transport {
  readonly answerFollowsMessages = true;
  readonly #handler: ScriptMessageHandler;

  constructor(handler: ScriptMessageHandler) {
    this.#handler = handler;
    window.__vornChannel = deliverToChannel;
  }

  async send(name: string, args: unknown): Promise<Answer> {
    return readAnswer(name, await this.#handler.postMessage({ cmd: name, args }));
  }
}

function randomSession(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);
}

// What a served page says when the program can't be reached: closed, or its address no longer the one it prints.
export const NOT_ANSWERING = "Vorn Audio isn't answering. It may have been closed: start it again and open the address it prints.";

// The served page: the program printed an address carrying the run's token and a session; calls and the event
// stream both present them.
class ServeTransport implements Transport {
  // The event stream and the answers travel on different connections, so a message may arrive after its call
  // has been answered; channels stay open for the life of the page.
  readonly answerFollowsMessages = false;
  readonly #token: string;
  readonly #session: string;
  #events: Promise<void> | null = null;

  constructor(address: URL) {
    this.#token = address.searchParams.get('token') ?? '';
    this.#session = address.searchParams.get('session') ?? randomSession();
  }

  // Opened before the first call that carries a channel, so that none of its messages is missed.
  #openEvents(): Promise<void> {
    if (this.#events) return this.#events;
    const query = new URLSearchParams({ token: this.#token, session: this.#session });
    this.#events = new Promise<void>((resolve, reject) => {
      const source = new EventSource(`/events?${query.toString()}`);
      let opened = false;
      source.onopen = () => {
        opened = true;
        resolve();
      };
      source.onmessage = (event: MessageEvent<string>) => {
        let parsed: unknown;
        try {
          parsed = JSON.parse(event.data);
        } catch {
          return;
        }
        const { channel, message } = parsed as { channel?: unknown; message?: unknown };
        if (typeof channel === 'number') deliverToChannel(channel, message);
      };
      source.onerror = () => {
        // An open stream that drops tries again by itself; one that never opened would try for ever while the
        // call that waits for it shows its job running, so it ends here and the call fails with a sentence.
        if (opened && source.readyState !== EventSource.CLOSED) return;
        if (!opened) source.close();
        this.#events = null;
        reject(new Error(opened ? 'Lost the connection to Vorn Audio. Reload the page to reconnect.' : NOT_ANSWERING));
      };
    });
    return this.#events;
  }

  async send(name: string, args: unknown, hasChannels: boolean): Promise<Answer> {
    if (hasChannels) await this.#openEvents();
    let response: Response;
    try {
      response = await fetch(`/invoke/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'X-Vorn-Token': this.#token,
          'X-Vorn-Session': this.#session,
        },
        body: JSON.stringify(args),
      });
    } catch {
      // The browser's own words ("Failed to fetch") say nothing of what happened.
      throw new Error(NOT_ANSWERING);
    }
    let reply: unknown;
    try {
      reply = await response.json();
    } catch {
      throw new Error(`Vorn Audio answered ${name} with status ${response.status}.`);
    }
    return readAnswer(name, reply);
  }
}

let transport: Transport | null = null;

// True when the desktop window shows this page (its message handler is there), false in a browser on serve mode.
export function inWindow(): boolean {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.vorn !== undefined;
}

// True when a shell serves this page: the desktop window's message handler, or a serve-mode address, which
// always carries the run's token.
export function shellPresent(): boolean {
  if (typeof window === 'undefined') return false;
  if (window.webkit?.messageHandlers?.vorn) return true;
  return new URL(window.location.href).searchParams.has('token');
}

function currentTransport(): Transport {
  if (!transport) {
    const handler = window.webkit?.messageHandlers?.vorn;
    transport = handler ? new WindowTransport(handler) : new ServeTransport(new URL(window.location.href));
  }
  return transport;
}

// One command's table row: the arguments the page sends (channels among them) and the answer the program gives.
interface CommandShape {
  args: object;
  answer: unknown;
}

// A table of commands, name → { args; answer }. Each command module declares the table of the commands it calls.
export type CommandTable<M> = { [K in keyof M]: CommandShape };

// The arguments of a command that takes none: it may be called with its name alone.
export type NoArgs = Record<string, never>;

type ArgsParameter<A> = {} extends A ? [args?: A] : [args: A];

// `invoke` typed by a table: the arguments are checked against the command's row and the promise holds its answer.
export type Invoke<M extends CommandTable<M>> = <K extends keyof M & string>(name: K, ...args: ArgsParameter<M[K]['args']>) => Promise<M[K]['answer']>;

// Runs the command `name`. Resolves with its JSON result; rejects with its failure exactly as the program gave
// it (a sentence to show through `errorText`), or with an Error when the program could not be reached.
// Unchecked: the answer is whatever the program sent; only `invokerOf` below hands it out, under a table's types.
async function invokeUnchecked(name: string, args: object = {}): Promise<unknown> {
  const channels: Channel<unknown>[] = [];
  const payload = encodeArgs(args, channels);
  for (const channel of channels) openChannels.set(channel.id, channel);
  const road = currentTransport();
  let answered = false;
  try {
    const answer = await road.send(name, payload, channels.length > 0);
    if (!answer.ok) throw answer.error;
    answered = true;
    return answer.value;
  } finally {
    for (const channel of channels) {
      if (channel.outlivesCall ? !answered : road.answerFollowsMessages) channel.close();
    }
  }
}

// The `invoke` of a command module, typed by its table of commands. The table is the page's word for what each
// command answers: the answer is read as its row says, and this is the one place that takes it on trust.
export function invokerOf<M extends CommandTable<M>>(): Invoke<M> {
  return invokeUnchecked as Invoke<M>;
}

// The program's answer to a job that was stopped: a screen whose Stop brought it says so as a note, not an error.
export const STOPPED_TEXT = 'Stopped before finishing. Nothing was changed.';

// The words every screen shows for a failed call.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return 'Something went wrong. Please try again.';
}
