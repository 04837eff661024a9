import type { Catalogue } from '../translate';

// Partial catalogue: every key it lacks shows the en-US text.
export const koKR = {
  language: {
    options: {
      system: "시스템 설정 따르기",
      "zh-CN": "중국어 간체",
      "en-US": "영어",
      "ja-JP": "일본어",
      "ko-KR": "한국어",
      "de-DE": "독일어",
      "es-ES": "스페인어",
    },
  },
} as const satisfies Catalogue;
