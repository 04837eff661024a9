// Button icons drawn as inline SVG in the text colour, so that they show
// whatever fonts the machine has.

const PATHS = {
  close: 'M4 4l8 8M12 4l-8 8',
  minimize: 'M3.5 8.5h9',
  maximize: 'M3.5 3.5h9v9h-9z',
  restore: 'M5.5 3.5h7v7M3.5 5.5h7v7h-7z',
  fullscreen: 'M2.5 6V2.5H6M10 2.5h3.5V6M13.5 10v3.5H10M6 13.5H2.5V10',
  settings: 'M8 5.5a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5zM8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4',
  palette: 'M2.5 3.5h11v9h-11zM4.5 6.5l2 1.5l-2 1.5M8 10h3',
  user: 'M8 2.5a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5zM3 13.5c0-2.8 2.2-4.5 5-4.5s5 1.7 5 4.5',
  newGroup: 'M1.5 4.5h4l1.5 1.5h7.5v7.5h-13zM8 8v4M6 10h4',
  plus: 'M8 3v10M3 8h10',
  expandAll: 'M4 3.5l4 3.5l4-3.5M4 8.5l4 3.5l4-3.5',
  collapseAll: 'M4 7l4-3.5l4 3.5M4 12l4-3.5l4 3.5',
  pin: 'M6 2.5h4M7 2.5v4l-2.5 2.5h7L9 6.5v-4M8 9v4.5',
  lock: 'M3.5 7.5h9v6h-9zM5.5 7.5V5a2.5 2.5 0 0 1 5 0v2.5',
  collapseSidebar: 'M10 3.5l-4.5 4.5l4.5 4.5',
  caretDown: 'M4.5 6.5l3.5 3.5l3.5-3.5',
  caretRight: 'M6.5 4.5l3.5 3.5l-3.5 3.5',
  play: 'M5 3.5v9l7-4.5z',
  pause: 'M5.5 3.5v9M10.5 3.5v9',
  import: 'M8 2.5v8M4.5 7l3.5 3.5l3.5-3.5M3 13.5h10',
  caretUp: 'M4.5 9.5l3.5-3.5l3.5 3.5',
  warning: 'M8 2l6.5 11.5h-13zM8 6.5v3M8 11.5v.5',
  power: 'M8 1.5v6M4.6 3.8a5.2 5.2 0 1 0 6.8 0',
  record: 'M8 3.5a4.5 4.5 0 1 0 0 9a4.5 4.5 0 1 0 0-9z',
  stop: 'M4 4h8v8h-8z',
  broadcast: 'M2.5 5h9M9 2.5l2.5 2.5l-2.5 2.5M2.5 11h9M9 8.5l2.5 2.5l-2.5 2.5',
  edit: 'M3 13l.8-3.2l6.7-6.7l2.4 2.4l-6.7 6.7zM9.3 4.3l2.4 2.4',
  replay: 'M3.5 8a4.5 4.5 0 1 0 1.4-3.3M3.5 2.5v3h3',
  marker: 'M4 14V2.5M4 3h8l-2 2.5l2 2.5h-8',
  star: 'M8 1.8l1.9 3.9l4.3.6l-3.1 3l.7 4.3L8 11.6l-3.8 2l.7-4.3l-3.1-3l4.3-.6z',
  folder: 'M1.5 3.5h4.5l1.5 1.5h7v8h-13z',
  file: 'M3.5 1.5h5.5l3.5 3.5v9.5h-9zM9 1.5V5h3.5',
  announce: 'M2 6.5v3h2.5l5.5 3.5v-10l-5.5 3.5zM12.5 5.5a3 3 0 0 1 0 5',
  prompt: 'M3.5 4.5l3.5 3.5l-3.5 3.5M8.5 12h4.5',
  windows: 'M2.5 2.5h11v11h-11zM8 2.5v11M2.5 8h11',
  link: 'M6.5 9.5l3-3M7 4.5l1.2-1.2a2.5 2.5 0 0 1 3.5 3.5L10.5 8M9 11.5l-1.2 1.2a2.5 2.5 0 0 1-3.5-3.5L5.5 8',
  transfer: 'M5 13V3M2.5 5.5L5 3l2.5 2.5M11 3v10M8.5 10.5L11 13l2.5-2.5',
  transferSecure: 'M5 3v10M2.5 10.5L5 13l2.5-2.5M11 13V3M8.5 5.5L11 3l2.5 2.5',
  monitor: 'M1.5 2.5h13v8.5h-13zM5.5 14h5M8 11v3',
  desk: 'M2.5 2.5h11v11h-11zM5.5 5.5h5v5h-5z',
  enter: 'M12.5 3.5v5h-9M6 6L3.5 8.5L6 11',
  splitVertical: 'M2.5 2.5h11v11h-11zM8 2.5v11',
  splitHorizontal: 'M2.5 2.5h11v11h-11zM2.5 8h11',
  closePane: 'M2.5 2.5h11v11h-11zM5.5 5.5l5 5M10.5 5.5l-5 5',
  trash: 'M2.5 4.5h11M6 4.5V2.5h4v2M4 4.5l.7 9h6.6l.7-9M6.8 7v4M9.2 7v4',
  caretLeft: 'M9.5 4.5l-3.5 3.5l3.5 3.5',
  previous: 'M11 3.5v9l-7-4.5z',
  home: 'M2.5 7.5L8 2.5l5.5 5M4 6.5v7h8v-7',
  homeButton: 'M8 2.5a5.5 5.5 0 1 0 0 11a5.5 5.5 0 1 0 0-11zM8 6.5a1.5 1.5 0 1 0 0 3a1.5 1.5 0 1 0 0-3z',
  recents: 'M2.5 2.5h11v11h-11zM5 5.5h6M5 8h6M5 10.5h6',
  relay: 'M2.5 5.5h10M10 3l2.5 2.5L10 8M13.5 10.5h-10M6 8l-2.5 2.5L6 13',
  more: 'M3.5 7.3a.7.7 0 1 0 0 1.4a.7.7 0 1 0 0-1.4zM8 7.3a.7.7 0 1 0 0 1.4a.7.7 0 1 0 0-1.4zM12.5 7.3a.7.7 0 1 0 0 1.4a.7.7 0 1 0 0-1.4z',
  check: 'M3 8.5l3 3l7-7',
  refresh: 'M12.5 8a4.5 4.5 0 1 1-1.4-3.3M12.5 2.5v3h-3',
} as const;

// Shapes drawn solid rather than as outlines; `star` is solid, `record` an
// outline, when asked.
const FILLED: ReadonlySet<IconName> = new Set(['play', 'previous', 'record', 'stop']);

export type IconName = keyof typeof PATHS;

/** An icon of `name`; decorative: the button around it carries the label. */
export function Icon({ name, filled = FILLED.has(name) }: { name: IconName; filled?: boolean }) {
  return (
    <svg
      className="icon-svg"
      data-icon={name}
      viewBox="0 0 16 16"
      width="1em"
      height="1em"
      aria-hidden="true"
      focusable="false"
      fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
