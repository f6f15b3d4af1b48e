// The saved collections: each with its sounds and how many of them this library lacks, opened into the
// Complementary sounds panel, dragged out, or taken off the list after asking.

import { useState } from 'preact/hooks';
import { DragHandle } from '../../common/drag_handle';
import { sameSound } from '../../common/favourites';
import { useModel } from '../../common/hooks';
import type { Collection, CollectionSound, SampleItem } from '../../records/sample_records';
import type { SamplesController, SamplesView } from './samples_controller';

// The library's item for a collection's sound: by full path, else by audio hash.
export function itemOfSound(items: readonly SampleItem[], sound: CollectionSound): SampleItem | undefined {
  return items.find((item) => item.absPath === sound.absPath) ?? items.find((item) => sameSound(item, sound));
}

// The files a collection's "Drag to DAW" hands over: the paths of its sounds found in this library, whose files
// this session may hand on; a sound the library lacks would refuse the whole drag.
export function collectionDragPaths(collection: Collection, items: readonly SampleItem[]): string[] {
  const paths = collection.sounds.map((sound) => itemOfSound(items, sound)?.absPath).filter((path): path is string => path !== undefined);
  return [...new Set(paths)];
}

export interface OpenedCollection {
  references: string[];
  stack: string[];
  off: string[];
  // The collection's sounds this library lacks, kept as stored so that saving the collection again keeps them.
  missing: CollectionSound[];
  name: string;
  id: string;
}

export function openedCollection(collection: Collection, items: readonly SampleItem[]): OpenedCollection | null {
  const looked = collection.sounds.map((sound) => ({ sound, item: itemOfSound(items, sound) }));
  const found = looked.filter((f): f is { sound: CollectionSound; item: SampleItem } => f.item !== undefined);
  if (found.length === 0) return null;
  const missing = looked.filter((f) => f.item === undefined).map((f) => f.sound);
  let references = found.filter((f) => f.sound.part === 'reference').map((f) => f.item.id);
  let added = found.filter((f) => f.sound.part === 'added');
  if (references.length === 0) {
    references = [added[0]?.item.id ?? ''];
    added = added.slice(1);
  }
  return { references, stack: added.map((f) => f.item.id), off: added.filter((f) => f.sound.off === true).map((f) => f.item.id), missing, name: collection.name, id: collection.id };
}

export function CollectionsView({ view, controller, onOpen }: { view: SamplesView; controller: SamplesController; onOpen: (opened: OpenedCollection) => void }) {
  const model = useModel();
  const [asking, setAsking] = useState<string | null>(null);
  if (view.collections.length === 0) return null;
  return (
    <section class="collections" aria-label="Collections">
      <h2>Collections</h2>
      <ul>
        {view.collections.map((collection) => {
          const missing = collection.sounds.filter((sound) => !itemOfSound(view.items, sound)).length;
          const opened = openedCollection(collection, view.items);
          const dragged = collectionDragPaths(collection, view.items);
          return (
            <li key={collection.id}>
              <span class="collection-name">{collection.name}</span>
              <span class="quiet">{`${collection.sounds.map((s) => s.fileName).join(' + ')}${missing > 0 ? ` · ${missing} not in this library` : ''}`}</span>
              <button type="button" disabled={!opened} onClick={() => opened && onOpen(opened)}>
                Open
              </button>
              {model.bridge.canDragOut && dragged.length > 0 ? (
                <DragHandle paths={dragged} label={`Drag ${collection.name} into your DAW`}>
                  Drag to DAW
                </DragHandle>
              ) : null}
              <button type="button" onClick={() => setAsking(collection.id)}>
                Remove
              </button>
              {asking === collection.id ? (
                <div class="confirm">
                  <p>Take it off the list? Its sounds stay where they are.</p>
                  <button
                    type="button"
                    class="danger"
                    onClick={() => {
                      setAsking(null);
                      void controller.removeCollection(collection);
                    }}
                  >
                    Take off
                  </button>
                  <button type="button" onClick={() => setAsking(null)}>
                    Keep
                  </button>
                </div>
              ) : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
