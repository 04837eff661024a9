import type { Catalogue } from '../translate';

// Partial catalogue: every key it lacks shows the en-US text.
export const deDE = {
  language: {
    options: {
      system: "System folgen",
      "zh-CN": "Vereinfachtes Chinesisch",
      "en-US": "Englisch",
      "ja-JP": "Japanisch",
      "ko-KR": "Koreanisch",
      "de-DE": "Deutsch",
      "es-ES": "Spanisch",
    },
  },
} as const satisfies Catalogue;
