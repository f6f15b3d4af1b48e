// The favourite star of a track file: lit when the favourites hold the same sound, and a click asks the program
// to star or unstar it.

import type { Asset } from '../records/types';
import { isFavourite, libraryEntryOf, starTexts } from './favourites';
import type { Snapshot } from '../app/model';
import { useModel } from './hooks';

export function FavouriteStar({ snapshot, asset, name }: { snapshot: Snapshot; asset: Asset; name: string }) {
  const model = useModel();
  const root = snapshot.page.source?.root;
  if (root === undefined) return null;
  const on = isFavourite(snapshot.frame.favourites, asset);
  const texts = starTexts(on, name);
  return (
    <button
      type="button"
      class={`favourite-star${on ? ' on' : ''}`}
      aria-label={texts.label}
      aria-pressed={on}
      title={texts.hint}
      onClick={(event) => {
        event.stopPropagation();
        void model.setFavourite(libraryEntryOf(asset, root, name), !on);
      }}
    >
      {on ? '★' : '☆'}
    </button>
  );
}
