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
  collapseSidebar: 'M10 3.5l-4.5 4.5l4.5 4.5',
  caretDown: 'M4.5 6.5l3.5 3.5l3.5-3.5',
  caretRight: 'M6.5 4.5l3.5 3.5l-3.5 3.5',
  play: 'M5 3.5v9l7-4.5z',
  pause: 'M5.5 3.5v9M10.5 3.5v9',
  import: 'M8 2.5v8M4.5 7l3.5 3.5l3.5-3.5M3 13.5h10',
} as const;

export type IconName = keyof typeof PATHS;

/** An icon of `name`; decorative: the button around it carries the label. */
export function Icon({ name }: { name: IconName }) {
  const filled = name === 'play';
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
