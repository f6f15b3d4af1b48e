// What the Complementary sounds panel holds: its references, mode and surprise seed, the stack with the sounds
// switched off, how the stack plays, and the collection it was saved as.

import type { Mode } from './complementary';

export interface PanelState {
  references: string[];
  mode: Mode;
  seed: number;
  stack: string[];
  off: string[];
  align: boolean;
  repeat: boolean;
  name: string;
  savedId: string | null;
}

export const MAX_STACK = 6;

// The panel opened on `references`: Layer for one, Complete for several; the seed from the clock.
export function openPanel(references: string[], stack: string[] = [], off: string[] = [], name = '', savedId: string | null = null): PanelState {
  return { references, mode: references.length > 1 ? 'complete' : 'layer', seed: Date.now() % 100000, stack, off, align: true, repeat: false, name, savedId };
}
