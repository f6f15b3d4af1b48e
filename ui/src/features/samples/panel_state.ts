// What the Complementary sounds panel holds: its references, mode and surprise seed, the stack with the sounds
// switched off, how the stack plays, and the collection it was saved as with the sounds of it this library lacks.

import type { CollectionSound } from '../../records/sample_records';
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
  // Not shown and not played: saved again as they are, so the library in view never takes them out.
  missing: CollectionSound[];
}

export const MAX_STACK = 6;

// The panel opened on `references`: Layer for one, Complete for several; the seed from the clock.
export function openPanel(references: string[], stack: string[] = [], off: string[] = [], name = '', savedId: string | null = null, missing: CollectionSound[] = []): PanelState {
  return { references, mode: references.length > 1 ? 'complete' : 'layer', seed: Date.now() % 100000, stack, off, align: true, repeat: false, name, savedId, missing };
}
