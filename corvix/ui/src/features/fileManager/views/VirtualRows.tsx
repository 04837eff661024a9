import { useState, type ReactNode } from 'react';

// A list that renders only the rows in view, so long folders scroll smoothly.

export const ROW_HEIGHT = 26;
const OVERSCAN = 12;
const FALLBACK_VIEW_ROWS = 40;

interface Props<T> {
  items: readonly T[];
  row(item: T, index: number): ReactNode;
  className?: string;
  label?: string;
  children?: ReactNode;
  handlers?: React.HTMLAttributes<HTMLDivElement>;
}

export function VirtualRows<T>({ items, row, className, label, children, handlers }: Props<T>) {
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(0);
  const viewRows = viewHeight > 0 ? Math.ceil(viewHeight / ROW_HEIGHT) : FALLBACK_VIEW_ROWS;
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(items.length, Math.floor(scrollTop / ROW_HEIGHT) + viewRows + OVERSCAN);
  return (
    <div
      className={`fm-rows ${className ?? ''}`}
      role="listbox"
      aria-label={label}
      data-count={items.length}
      ref={(element) => {
        if (element && element.clientHeight !== viewHeight) setViewHeight(element.clientHeight);
      }}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
      {...handlers}
    >
      {children}
      <div className="fm-rows-space" style={{ height: items.length * ROW_HEIGHT }}>
        <div style={{ transform: `translateY(${first * ROW_HEIGHT}px)` }}>
          {items.slice(first, last).map((item, offset) => row(item, first + offset))}
        </div>
      </div>
    </div>
  );
}
