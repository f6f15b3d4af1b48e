// The session batch as the frame holds it: its job list lives as long as the page, and a run goes on while the
// user visits other screens. One run at a time; a stop ends the step under way and the run after it.

import type { Bridge } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import type { UserTerm } from '../../records/types';
import type { BuildProfile } from '../session/deliver';
import { footText, runJob, withPaths, type SessionBatchJob } from './session_batch';
import { announce } from '../../common/announce';
import { Store } from '../../common/store';

export interface BatchHost {
  bridge(): Bridge;
  terms(): UserTerm[];
  destination(): string | null;
  showError(message: string): void;
}

export interface SessionBatchView {
  jobs: readonly SessionBatchJob[];
  running: boolean;
  // The id of the settings' delivery profile to bounce with, or `last` for the last settings used on Deliver.
  profile: string;
}

export const LAST_PROFILE = 'last';

export class SessionBatch {
  readonly store = new Store<SessionBatchView>({ jobs: [], running: false, profile: LAST_PROFILE });
  #stop = false;
  readonly #host: BatchHost;

  constructor(host: BatchHost) {
    this.#host = host;
  }

  get view(): SessionBatchView {
    return this.store.get();
  }

  subscribe(listener: (view: SessionBatchView) => void): () => void {
    return this.store.subscribe(() => listener(this.store.get()));
  }

  #publish(view: SessionBatchView): void {
    this.store.set(view);
  }

  #replace(job: SessionBatchJob): void {
    this.#publish({ ...this.view, jobs: this.view.jobs.map((entry) => (entry.id === job.id ? job : entry)) });
  }

  // Audio files among the paths are gathered into one folder first, which joins as one job.
  async add(paths: readonly string[], isAudio: (path: string) => boolean): Promise<void> {
    const audio = paths.filter(isAudio);
    const others = paths.filter((path) => !isAudio(path));
    const added = [...others];
    if (audio.length > 0) {
      try {
        added.push((await this.#host.bridge().prepareFiles(audio)).root);
      } catch (failure) {
        this.#host.showError(errorText(failure));
      }
    }
    this.#publish({ ...this.view, jobs: withPaths(this.view.jobs, added) });
  }

  chooseProfile(profile: string): void {
    if (!this.view.running) this.#publish({ ...this.view, profile });
  }

  remove(id: string): void {
    this.#publish({ ...this.view, jobs: this.view.jobs.filter((job) => job.id !== id || (this.view.running && job.stage !== 'waiting')) });
  }

  clear(): void {
    if (!this.view.running) this.#publish({ ...this.view, jobs: [] });
  }

  // Jobs built already are skipped; failed and stopped ones run again. Jobs added during the run are taken too.
  async run(profile: BuildProfile): Promise<void> {
    if (this.view.running) return;
    this.#stop = false;
    this.#publish({ ...this.view, running: true });
    const visited = new Set<string>();
    try {
      for (;;) {
        if (this.#stop) break;
        const job = this.view.jobs.find((entry) => !visited.has(entry.id) && entry.stage !== 'done');
        if (!job) break;
        visited.add(job.id);
        await runJob(job, {
          bridge: this.#host.bridge(),
          terms: this.#host.terms(),
          destination: this.#host.destination(),
          profile,
          stopped: () => this.#stop,
          update: (next) => this.#replace(next),
        });
      }
    } finally {
      this.#publish({ ...this.view, running: false });
      // The run goes on while the user is on other screens: its end is said wherever they are.
      announce(`${this.#stop ? 'Batch stopped' : 'Batch finished'}: ${footText(this.view.jobs).replaceAll(' · ', ', ')}.`);
    }
  }

  // Only the step the batch's own job is in is cancelled: a scan or a bounce the user started elsewhere goes on. A
  // job between those steps ends at the next one on its own.
  async stop(): Promise<void> {
    this.#stop = true;
    announce('Stopping after this step.');
    const bridge = this.#host.bridge();
    const stage = this.view.running ? this.view.jobs.find((job) => job.stage === 'scanning' || job.stage === 'building')?.stage : undefined;
    if (stage === 'scanning') await bridge.cancelScan().catch(() => null);
    if (stage === 'building') await bridge.cancelBuild('build').catch(() => null);
  }
}
