// The Samples screen's two match lists for the selected sound: samples of the same type close in tone and length
// ("Sounds like this") and loops that fit its tempo and key ("Goes with this").

import type { SampleItem } from '../../records/sample_records';
import { closeInTone, descriptorValues, effectiveClass, keyRelation, shortKey, tempoRelation, tempoText, type Corrections, type LikeMatch } from './sample_words';

export const LIKE_INTRO = 'Samples of the same type that are close in tone and length. It doesn’t judge musical style: listen to decide.';
export const LIKE_NONE = 'Nothing else of this type is close enough.';
export const GOES_INTRO = 'Loops that fit in tempo and key. Keys are best guesses, so a match that leans on one says to check it by ear.';
export const GOES_NO_KEY = ' This loop has no key, so only tempo is matched.';
export const GOES_NONE = 'No other loop fits this one’s tempo and key.';

export function soundsLike(chosen: SampleItem, items: readonly SampleItem[], corrections: Corrections): LikeMatch<SampleItem>[] {
  const look = descriptorValues(chosen.look, 9);
  if (!look) return [];
  const sampleClass = effectiveClass(chosen, corrections);
  const candidates = items.filter(
    (item) => item.id !== chosen.id && !item.problem && effectiveClass(item, corrections) === sampleClass && (item.audioHash === null || item.audioHash !== chosen.audioHash),
  );
  return closeInTone(look, candidates, (item) => descriptorValues(item.look, 9), (item) => item.fileName);
}

export interface GoesMatch {
  item: SampleItem;
  score: number;
  tempo: string;
  key: string;
  adds: string | null;
  checkByEar: boolean;
}

export function goesWith(chosen: SampleItem, items: readonly SampleItem[], corrections: Corrections): GoesMatch[] {
  if (chosen.bpm === null) return [];
  const out: GoesMatch[] = [];
  for (const item of items) {
    if (item.id === chosen.id || item.problem || item.bpm === null || effectiveClass(item, corrections) !== 'loop') continue;
    if (item.audioHash !== null && item.audioHash === chosen.audioHash) continue;
    const tempo = tempoRelation(chosen.bpm, item.bpm);
    if (!tempo) continue;
    const key = chosen.key && item.key ? keyRelation(chosen.key, item.key) : null;
    if (key?.score === 0) continue;
    const adds = item.loopPart && item.loopPart !== chosen.loopPart ? item.loopPart : null;
    const score = tempo.score + (key ? key.score : 0.5) + (adds ? 1 : 0);
    const keyText = key && item.key ? `${key.text} (${shortKey(item.key)})` : item.key ? `Key ${shortKey(item.key)}` : 'Key unknown';
    const unsure = chosen.bpmConfidence !== 'high' || item.bpmConfidence !== 'high' || (key !== null && (chosen.keyConfidence !== 'high' || item.keyConfidence !== 'high'));
    out.push({ item, score, tempo: `${tempo.text} (${tempoText(item.bpm)} bpm)`, key: keyText, adds, checkByEar: unsure });
  }
  out.sort((a, b) => b.score - a.score || a.item.fileName.localeCompare(b.item.fileName));
  return out.slice(0, 12);
}
