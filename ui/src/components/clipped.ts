import type React from 'react';

/**
 * A mouse-over handler that gives the hovered element matching `selector` its
 * whole text as a tooltip while an ellipsis cuts it off, and takes that
 * tooltip away again once the text fits. A tooltip of its own is left alone.
 */
export function titleWhenClipped(selector: string) {
  return (event: React.MouseEvent) => {
    const target = event.target instanceof Element ? event.target.closest<HTMLElement>(selector) : null;
    if (!target) return;
    const clipped = target.scrollWidth > target.clientWidth;
    if (clipped && !target.title) {
      target.title = target.textContent ?? '';
      target.dataset.clipTitle = '';
    } else if (!clipped && target.dataset.clipTitle !== undefined) {
      target.removeAttribute('title');
      delete target.dataset.clipTitle;
    }
  };
}
