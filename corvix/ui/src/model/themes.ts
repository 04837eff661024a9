/** The themes in the order the palette's "next theme" and the appearance page show them. */
export const THEME_CYCLE = ['light', 'dark', 'slate', 'ocean', 'forest', 'neon'] as const;
