// What the Settings screen's blocks share: the block with its heading, and the line under a block's controls that
// says what the last action did, or what went wrong.

import type { ComponentChildren } from 'preact';
import { useEffect } from 'preact/hooks';
import { useModel } from '../../common/hooks';

export function Block({ id, title, children, guide }: { id: string; title: string; children: ComponentChildren; guide?: string }) {
  return (
    <section class="settings-block" id={`settings-${id}`} aria-labelledby={`settings-${id}-title`} data-block={id} data-guide={guide}>
      <h2 id={`settings-${id}-title`} tabIndex={-1}>
        {title}
      </h2>
      {children}
    </section>
  );
}

export interface Said {
  text: string;
  error: boolean;
}

export function saidOk(text: string): Said {
  return { text, error: false };
}

export function saidError(text: string): Said {
  return { text, error: true };
}

// The word after an action: quiet when it went well, styled as an error when it didn't. An error is also kept for
// the problem report, as every error the page shows.
export function SaidLine({ said, name }: { said: Said | null; name: string }) {
  const model = useModel();
  useEffect(() => {
    if (said?.error) model.rememberError(said.text);
  }, [said]);
  if (!said) return null;
  return (
    <p class={said.error ? 'error-text settings-said' : 'good settings-said'} role={said.error ? 'alert' : 'status'} data-said={name}>
      {said.text}
    </p>
  );
}
