// Plan, then run: the panels that write a folder ask the program for a plan a moment after the user's last change,
// show it, and on the user's word run it with a progress channel and a way to stop. What they share lives here: the
// plan and whether one is being worked out, the error sentence, and the run's state, whose shape each panel gives.
// The flow itself knows nothing of the page, so it is tested on its own; usePlanThenRun draws it into a component.

import { useEffect, useReducer, useState } from 'preact/hooks';
import { Channel, errorText } from '../bridge/bridge';
import { latestEachFrame } from './each_frame';

export interface PlanThenRunOptions {
  // The pause after the last change before the plan is asked for.
  delayMs: number;
  // Plan failures shown on their own line, cleared only by a later plan, instead of in the one error sentence.
  planErrorApart?: boolean;
  // Told every failure of a plan or a run (and of fail()), e.g. to keep it among the recent errors.
  remember?: (message: string) => void;
}

export interface PlanThenRunState<P, S> {
  plan: P | null;
  // A plan has been asked for and its answer has not come yet.
  planning: boolean;
  planError: string | null;
  error: string | null;
  run: S;
}

// One run: the state it starts in, how a progress message changes it, the work itself, the state its result
// leaves, and the state a failure leaves (its sentence goes to the error).
export interface RunSteps<S, E, R> {
  start: S;
  onEvent?: (present: S, event: E) => S;
  work: (channel: Channel<E>) => Promise<R>;
  done?: (result: R) => S;
  failed: S;
  // The error sentence stays as it is when the run starts (a run that follows another in a row).
  keepError?: boolean;
}

export interface PlanThenRun<P, S> {
  readonly state: PlanThenRunState<P, S>;
  // Told after every change of the state.
  onChange: () => void;
  // The inputs changed: any question still open is dropped. While `hold` nothing is asked and the plan stays; with
  // nothing to ask there is no plan; otherwise the plan is asked for after the pause. Gives the cancel of the pause.
  ask(ask: (() => Promise<P>) | null, hold: boolean): () => void;
  // Runs the work; gives its result, or nothing when it failed.
  run<E, R>(steps: RunSteps<S, E, R>): Promise<R | undefined>;
  // Asks the program for something on the side (to stop the run, to show a folder); a refusal is shown like any
  // other failure.
  call(work: () => Promise<unknown>): Promise<unknown>;
  // A failure of anything else the panel does, shown in the error sentence.
  fail(failure: unknown): void;
  // The error sentence as it is given (null clears it), told to no one.
  show(message: string | null): void;
  // The run set to `run`, as after an undo or "again", with the plan or the error sentences dropped when asked.
  reset(run: S, drop?: { plan?: boolean; errors?: boolean }): void;
}

export function planThenRun<P, S>(initialRun: S, options: PlanThenRunOptions): PlanThenRun<P, S> {
  let sent = 0;
  // Where a plan's failure is said, and cleared by the next plan.
  const planSlot = options.planErrorApart ? 'planError' : 'error';
  const set = (next: Partial<PlanThenRunState<P, S>>) => {
    flow.state = { ...flow.state, ...next };
    flow.onChange();
  };
  const fail = (failure: unknown, slot: 'error' | 'planError' = 'error') => {
    const message = errorText(failure);
    set({ [slot]: message });
    options.remember?.(message);
  };
  const flow = {
    state: { plan: null, planning: false, planError: null, error: null, run: initialRun } as PlanThenRunState<P, S>,
    onChange: () => {},
    ask(ask: (() => Promise<P>) | null, hold: boolean) {
      const ticket = ++sent;
      // Only the answer to the latest question is used; anything older came too late.
      const current = () => ticket === sent;
      if (hold) return () => {};
      if (!ask) {
        set({ plan: null, planning: false });
        return () => {};
      }
      set({ planning: true });
      const timer = setTimeout(() => {
        ask().then(
          (plan) => current() && set({ plan, [planSlot]: null, planning: false }),
          (failure) => {
            if (!current()) return;
            set({ plan: null, planning: false });
            fail(failure, planSlot);
          },
        );
      }, options.delayMs);
      return () => clearTimeout(timer);
    },
    async run<E, R>(steps: RunSteps<S, E, R>) {
      set(steps.keepError ? { run: steps.start } : { run: steps.start, error: null });
      const onEvent = steps.onEvent;
      // Every progress message changes the state as it comes, but the panel is told at most once a frame: a run of
      // thousands of files sends one a file, and a panel drawn again for each would freeze the page.
      const told = latestEachFrame<null>(() => flow.onChange());
      const progress = (event: E) => {
        if (!onEvent) return;
        flow.state = { ...flow.state, run: onEvent(flow.state.run, event) };
        told.push(null);
      };
      let result: R;
      try {
        result = await steps.work(new Channel<E>(progress));
      } catch (failure) {
        told.stop();
        fail(failure);
        set({ run: steps.failed });
        return undefined;
      }
      told.stop();
      if (steps.done) set({ run: steps.done(result) });
      else flow.onChange();
      return result;
    },
    call: (work: () => Promise<unknown>) => work().catch((failure) => fail(failure)),
    fail: (failure: unknown) => fail(failure),
    show: (message: string | null) => set({ error: message }),
    reset(run: S, drop: { plan?: boolean; errors?: boolean } = {}) {
      set({ run, ...(drop.plan ? { plan: null } : {}), ...(drop.errors ? { error: null, planError: null } : {}) });
    },
  };
  return flow;
}

// The flow in a component: `planning` says, from the flow's state, what to ask and when to hold; the plan is asked
// again whenever its `key` or `hold` changes, and the component drawn again whenever the flow's state changes.
// A flow given as `kept` (one the page holds beyond the component) is drawn instead of one of the component's own,
// so that a run goes on showing its progress and its result when the panel is left and come back to.
export function usePlanThenRun<P, S>(
  initialRun: S,
  options: PlanThenRunOptions,
  planning: (state: PlanThenRunState<P, S>) => { key: unknown; hold: boolean; ask: (() => Promise<P>) | null },
  kept?: PlanThenRun<P, S>,
): [PlanThenRunState<P, S>, PlanThenRun<P, S>] {
  const [own] = useState(() => (kept ? null : planThenRun<P, S>(initialRun, options)));
  const flow = kept ?? own!;
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  flow.onChange = () => redraw(undefined);
  const question = planning(flow.state);
  useEffect(() => flow.ask(question.ask, question.hold), [question.key, question.hold]);
  return [flow.state, flow];
}
