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

function covers(place: { left: number; top: number }, card: { width: number; height: number }, box: Box): boolean {
  return place.left < box.left + box.width && box.left < place.left + card.width && place.top < box.top + box.height && box.top < place.top + card.height;
}

// The card's top-left corner for an element (or none) in a window of the given size. A tall element puts it in
// the bottom-right corner, any other below the element or else above it; where that would cover the lit element,
// the card goes to its right or left, and only an element that leaves no room anywhere is covered.
export function placeCard(element: Box | null, card: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number } {
  if (!element) return { left: (view.width - card.width) / 2, top: (view.height - card.height) / 2 };
  const lit = spotlight(element);
  const corner = { left: view.width - card.width - CORNER_GAP, top: view.height - card.height - CORNER_GAP };
  if (element.height > view.height * 0.45 && !covers(corner, card, lit)) return corner;
  const below = element.top + element.height + ELEMENT_GAP;
  const top =
    below + card.height <= view.height - EDGE_GAP ? below : Math.max(EDGE_GAP, element.top - ELEMENT_GAP - card.height);
  const centred = element.left + element.width / 2 - card.width / 2;
  const vertical = { left: Math.min(Math.max(EDGE_GAP, centred), view.width - card.width - EDGE_GAP), top };
  if (!covers(vertical, card, lit)) return vertical;
  const besideTop = Math.min(Math.max(EDGE_GAP, element.top), view.height - card.height - EDGE_GAP);
  const beside = [
    { left: element.left + element.width + ELEMENT_GAP, top: besideTop },
    { left: element.left - ELEMENT_GAP - card.width, top: besideTop },
  ].find((place) => place.left >= EDGE_GAP && place.left + card.width <= view.width - EDGE_GAP && !covers(place, card, lit));
  return beside ?? corner;
}
