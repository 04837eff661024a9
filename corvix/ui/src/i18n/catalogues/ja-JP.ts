import type { Catalogue } from '../translate';

// Partial catalogue: every key it lacks shows the en-US text.
export const jaJP = {
  language: {
    options: {
      system: "システムに従う",
      "zh-CN": "簡体字中国語",
      "en-US": "英語",
      "ja-JP": "日本語",
      "ko-KR": "韓国語",
      "de-DE": "ドイツ語",
      "es-ES": "スペイン語",
    },
  },
} as const satisfies Catalogue;
