// One line of a context menu: a separator, a heading or an entry that runs when chosen.

export type MenuItem =
  | 'separator'
  | { label: string; hint?: string; disabled?: boolean; heading?: boolean; marked?: boolean; run?: () => void };
