// The choice of a DAW template for the bounce: the tracks go into the user's own session, each part to the
// folder or bus the plan names, with the template file left as it is.

import { useState } from 'preact/hooks';
import type { Bridge } from '../../bridge/api';
import { errorText } from '../../bridge/bridge';
import { groupOf } from '../../common/groups';
import { dawTarget, templateOffer, type BuildPlan, type BuildProfile } from './deliver';
import { lastPart } from '../../common/format';

export function TemplateChooser({ bridge, settings, plan, onChange }: { bridge: Bridge; settings: BuildProfile; plan: BuildPlan | null; onChange: (template: string | null) => void }) {
  const [error, setError] = useState<string | null>(null);
  const target = dawTarget(settings.daw);
  const pick = async () => {
    setError(null);
    try {
      const path = await bridge.pickTemplate(settings.daw);
      if (path) onChange(path);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  if (!target.template) return <p class="quiet">{templateOffer(settings.daw)}</p>;
  const template = settings.template ?? null;
  return (
    <div class="template" data-guide="template-picker">
      {template === null ? (
        <>
          <p>{templateOffer(settings.daw)}</p>
          <button type="button" onClick={() => void pick()}>
            Use my template…
          </button>
        </>
      ) : (
        <>
          <p>
            Your template <strong>{lastPart(template)}</strong>{' '}
            <button type="button" class="link" onClick={() => void pick()}>
              Change…
            </button>{' '}
            <button type="button" class="link" onClick={() => onChange(null)}>
              Don’t use a template
            </button>
          </p>
          {plan?.template && plan.template.routes.length > 0 ? (
            <ul class="template-routes" aria-label="Where each part goes">
              {plan.template.routes.map((route) => (
                <li key={route.group}>
                  <span class="chip-dot" style={{ background: groupOf(route.group).colour }} aria-hidden="true" />
                  {groupOf(route.group).name} → {route.to === null ? 'a new folder' : `${route.folder ? 'folder' : 'bus'} ${route.to}`}
                </li>
              ))}
            </ul>
          ) : null}
          <p class="quiet">Everything in the template stays as it is: buses, sends, routing, colours and plugins. The template file itself isn’t changed.</p>
        </>
      )}
      {error ? <p class="error-text">{error}</p> : null}
    </div>
  );
}
