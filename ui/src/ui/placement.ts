// Where the tour's and the guides' card goes beside the element it points at.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const SPOTLIGHT_GROW = 6;
export const CARD_WIDTH = 340;
const CORNER_GAP = 24;
const ELEMENT_GAP = 18;
const EDGE_GAP = 12;

// The element's rectangle grown on every side.
export function spotlight(box: Box): Box {
  return {
    left: box.left - SPOTLIGHT_GROW,
    top: box.top - SPOTLIGHT_GROW,
    width: box.width + 2 * SPOTLIGHT_GROW,
    height: box.height + 2 * SPOTLIGHT_GROW,
  };
}

// The card's top-left corner for an element (or none) in a window of the given size.
export function placeCard(element: Box | null, card: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number } {
  if (!element) return { left: (view.width - card.width) / 2, top: (view.height - card.height) / 2 };
  if (element.height > view.height * 0.45) {
    return { left: view.width - card.width - CORNER_GAP, top: view.height - card.height - CORNER_GAP };
  }
  const below = element.top + element.height + ELEMENT_GAP;
  const top =
    below + card.height <= view.height - EDGE_GAP ? below : Math.max(EDGE_GAP, element.top - ELEMENT_GAP - card.height);
  const centred = element.left + element.width / 2 - card.width / 2;
  const left = Math.min(Math.max(EDGE_GAP, centred), view.width - card.width - EDGE_GAP);
  return { left, top };
}
