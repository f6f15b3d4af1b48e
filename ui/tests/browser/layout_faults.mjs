// What a person can't read on the page as it shows now, found in the page itself (pass `layoutFaults` to
// page.evaluate): texts that run over each other, texts cut off by a box that hides its overflow, and a page that
// scrolls sideways. The screens walk and the screens' own tests read their screens with it.

// Runs in the page: the faults of what it shows now. Text is taken as the line boxes of its text nodes, each cut to
// what the boxes around it let show; two texts whose shown boxes cross by more than a sliver run over each other,
// and a text that reaches past a box hiding its overflow (with no scroll there to reach it) is cut off. A text cut
// short on purpose (an ellipsis with the whole text as a title) is not a fault.
export function layoutFaults() {
  const SLIVER = 2;
  const faults = [];
  const describe = (element) => {
    const text = (element.textContent ?? '').trim().replace(/\s+/g, ' ');
    return `${element.tagName.toLowerCase()}${element.className && typeof element.className === 'string' ? `.${element.className.trim().split(/\s+/).join('.')}` : ''} "${text.slice(0, 48)}"`;
  };
  const clipsOverflow = (style) => ['hidden', 'clip', 'auto', 'scroll'].includes(style.overflowX) || ['hidden', 'clip', 'auto', 'scroll'].includes(style.overflowY);
  const meant = (element) => {
    for (let at = element; at && at !== document.body; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.textOverflow === 'ellipsis' && (at.getAttribute('title') || at.closest('[title]'))) return true;
      // Line clamps cut a long text short on purpose; the whole text is a click or a title away.
      if (style.webkitLineClamp && style.webkitLineClamp !== 'none') return true;
    }
    return false;
  };
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!element || (node.textContent ?? '').trim() === '') continue;
    if (element.closest('script, style, noscript, [aria-hidden="true"], option, .visually-hidden, [hidden]')) continue;
    if (!element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const box of range.getClientRects()) {
      if (box.width < 1 || box.height < 1) continue;
      let shown = { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
      let cut = null;
      for (let at = element; at && at !== document.documentElement; at = at.parentElement) {
        const style = getComputedStyle(at);
        if (!clipsOverflow(style)) continue;
        const edge = at.getBoundingClientRect();
        const inner = { left: edge.left + at.clientLeft, top: edge.top + at.clientTop, right: edge.left + at.clientLeft + at.clientWidth, bottom: edge.top + at.clientTop + at.clientHeight };
        const scrollsX = ['auto', 'scroll'].includes(style.overflowX) && at.scrollWidth > at.clientWidth;
        const scrollsY = ['auto', 'scroll'].includes(style.overflowY) && at.scrollHeight > at.clientHeight;
        // Measured on what the boxes inside this one let show: a text scrolled out of an inner scrolling box is
        // a scroll away, not cut off by the boxes around that one.
        const pastX = shown.left < inner.left - 1 || shown.right > inner.right + 1;
        const pastY = shown.top < inner.top - 1 || shown.bottom > inner.bottom + 1;
        // Only a box hiding its overflow can cut a text off; a scrolling one keeps it a scroll away.
        const cutX = pastX && !scrollsX && ['hidden', 'clip'].includes(style.overflowX);
        const cutY = pastY && !scrollsY && ['hidden', 'clip'].includes(style.overflowY);
        const inside = shown.right > inner.left && shown.left < inner.right && shown.bottom > inner.top && shown.top < inner.bottom;
        if (cut === null && (cutX || cutY) && inside && !meant(element)) cut = at;
        shown = { left: Math.max(shown.left, inner.left), top: Math.max(shown.top, inner.top), right: Math.min(shown.right, inner.right), bottom: Math.min(shown.bottom, inner.bottom) };
      }
      if (cut) faults.push(`cut off: ${describe(element)} by ${describe(cut).split(' "')[0]}`);
      if (shown.right - shown.left >= 1 && shown.bottom - shown.top >= 1) texts.push({ element, box: shown });
    }
  }
  const seen = new Set();
  for (let i = 0; i < texts.length; i += 1) {
    for (let j = i + 1; j < texts.length; j += 1) {
      const a = texts[i];
      const b = texts[j];
      if (a.element === b.element) continue;
      const width = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const height = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (width <= SLIVER || height <= SLIVER) continue;
      // A layer drawn over both (a dialog, a menu, the transport bar) hides what is under it rather than crossing it.
      const x = (Math.max(a.box.left, b.box.left) + Math.min(a.box.right, b.box.right)) / 2;
      const y = (Math.max(a.box.top, b.box.top) + Math.min(a.box.bottom, b.box.bottom)) / 2;
      const top = document.elementFromPoint(x, y);
      if (top && !a.element.contains(top) && !b.element.contains(top) && !top.contains(a.element) && !top.contains(b.element)) continue;
      if (top && (a.element.contains(top) || top.contains(a.element)) !== (b.element.contains(top) || top.contains(b.element))) {
        // One of the two is on top: the other runs under it, which is a fault only when the one on top lets it show.
        const upper = a.element.contains(top) || top.contains(a.element) ? a.element : b.element;
        let opaque = false;
        for (let at = upper; at && !at.contains(upper === a.element ? b.element : a.element); at = at.parentElement) {
          const colour = getComputedStyle(at).backgroundColor;
          if (colour && colour !== 'transparent' && !/rgba\(.*,\s*0\)$/.test(colour)) opaque = true;
        }
        if (opaque) continue;
      }
      const key = `${describe(a.element)} | ${describe(b.element)}`;
      if (seen.has(key)) continue;
      seen.add(key);
      faults.push(`overlap: ${key}`);
    }
  }
  if (document.documentElement.scrollWidth > document.documentElement.clientWidth + 1) {
    faults.push(`the page scrolls sideways (${document.documentElement.scrollWidth} px wide in ${document.documentElement.clientWidth})`);
  }
  return faults;
}
