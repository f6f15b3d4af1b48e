// The top bar over the workflow's screens: the folder in hand and the workflow bar of its steps.

import { lastPart, numberText } from '../common/format';
import { derived } from './derive';
import type { Snapshot } from './model';
import { isWorkflowScreen, type ScreenId } from './state';
import { useModel } from '../common/hooks';

const STEPS: readonly { screen: ScreenId; name: string }[] = [
  { screen: 'scan', name: 'Scan' },
  { screen: 'clean', name: 'Clean' },
  { screen: 'check', name: 'Check' },
  { screen: 'arrange', name: 'Arrange' },
  { screen: 'deliver', name: 'Deliver' },
];

export function WorkflowBar({ snapshot }: { snapshot: Snapshot }) {
  const model = useModel();
  const { page } = snapshot;
  const reviewed = page.review !== null;
  const facts = derived(page);
  const tracks = facts.tracks > 0;
  const counts: Partial<Record<ScreenId, number>> = { clean: facts.waiting, check: facts.toCheck };
  return (
    <nav class="workflow-bar" aria-label="Workflow">
      <ol>
        {STEPS.map((step, index) => {
          const available =
            step.screen === 'scan' || ((step.screen === 'clean' || step.screen === 'check') ? reviewed : tracks);
          const current = page.screen === step.screen;
          const count = counts[step.screen] ?? 0;
          return (
            <li key={step.screen}>
              <button
                type="button"
                class={`step${current ? ' current' : ''}`}
                aria-current={current ? 'step' : undefined}
                disabled={!available}
                title={available ? undefined : 'Available once every file has been read'}
                data-step={step.screen}
                onClick={() => model.goTo(step.screen)}
              >
                <span class="step-number">{index + 1}</span>
                <span>{step.name}</span>
                {count > 0 ? (
                  <span class="badge" aria-label={`${numberText(count)} to look at`}>
                    {numberText(count)}
                  </span>
                ) : null}
              </button>
            </li>
          );
        })}
      </ol>
    </nav>
  );
}

export function TopBar({ snapshot }: { snapshot: Snapshot }) {
  const { page } = snapshot;
  if (!page.source || !isWorkflowScreen(page.screen)) return null;
  const root = page.source.root;
  const name = lastPart(root);
  return (
    <header class="top-bar">
      <div class="top-source">
        <span class="top-folder" title={root}>
          {name}
        </span>
        {page.source.fromZip ? <span class="quiet">from {page.source.fromZip}</span> : null}
      </div>
      <WorkflowBar snapshot={snapshot} />
    </header>
  );
}
