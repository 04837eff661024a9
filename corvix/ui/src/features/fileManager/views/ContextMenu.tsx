import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { MenuItem } from '../logic/menuItem';
import { menuPosition } from '../logic/menuPosition';
import { overlayHole } from '../../../components/overlayHole';

/** A menu at the pointer; any click or Escape closes it. */
export function ContextMenu({ x, y, items, onClose }: { x: number; y: number; items: MenuItem[]; onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    if (box) setPlace(menuPosition({ x, y }, box, { width: window.innerWidth, height: window.innerHeight }));
  }, [x, y, items]);
  useEffect(() => {
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent && event.key !== 'Escape') return;
      onClose();
    };
    window.addEventListener('keydown', close);
    window.addEventListener('click', close);
    return () => {
      window.removeEventListener('keydown', close);
      window.removeEventListener('click', close);
    };
  }, [onClose]);
  return (
    <div className="fm-menu" role="menu" {...overlayHole} ref={ref} style={place} onMouseDown={(event) => event.stopPropagation()}>
      {items.map((item, index) =>
        item === 'separator' ? (
          <hr key={`separator-${index}`} />
        ) : item.heading ? (
          <div key={`${item.label}-${index}`} className="fm-menu-heading">{item.label}</div>
        ) : (
          <button
            key={`${item.label}-${index}`}
            type="button"
            role="menuitem"
            className={item.marked ? 'fm-marked' : undefined}
            disabled={item.disabled}
            onClick={(event) => {
              event.stopPropagation();
              onClose();
              item.run?.();
            }}
          >
            <span>{item.label}</span>
            {item.hint && <kbd>{item.hint}</kbd>}
          </button>
        ),
      )}
    </div>
  );
}
