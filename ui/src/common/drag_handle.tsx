// A handle that drags files out of the window into another program. The native drag needs the button still held,
// so it is asked for on the first move of a few pixels after the press; the web view's own drag is kept off the
// handle, and a press here never starts anything of the element around it (the lane reorder).

import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { errorText } from '../bridge/bridge';
import { dragOutBegins } from './drag_out';
import { useModel } from './hooks';

export function DragHandle(props: { paths: readonly string[]; label: string; hint?: string; class?: string; tabIndex?: number; children: ComponentChildren }) {
  const model = useModel();
  const stopWatching = useRef<(() => void) | null>(null);
  useEffect(() => () => stopWatching.current?.(), []);

  const press = (event: PointerEvent) => {
    event.stopPropagation();
    stopWatching.current?.();
    if (event.button !== 0) return;
    const { clientX: fromX, clientY: fromY } = event;
    const paths = props.paths;
    const stop = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', stop);
      window.removeEventListener('pointercancel', stop);
      stopWatching.current = null;
    };
    const move = (moved: PointerEvent) => {
      if ((moved.buttons & 1) === 0) {
        stop();
        return;
      }
      if (!dragOutBegins(fromX, fromY, moved.clientX, moved.clientY)) return;
      stop();
      model.bridge.dragOut(paths).catch((failure: unknown) => model.showError(errorText(failure)));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', stop);
    window.addEventListener('pointercancel', stop);
    stopWatching.current = stop;
  };

  return (
    <button
      type="button"
      class={`drag-handle${props.class ? ` ${props.class}` : ''}`}
      draggable={false}
      tabIndex={props.tabIndex}
      aria-label={props.label}
      title={props.hint}
      onPointerDown={press}
      onDragStart={(event) => event.preventDefault()}
      onClick={(event) => event.stopPropagation()}
      onDblClick={(event) => event.stopPropagation()}
    >
      {props.children}
    </button>
  );
}
