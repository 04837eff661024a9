import type { Catalogue } from '../translate';

// Partial catalogue: every key it lacks shows the en-US text.
export const esES = {
  language: {
    options: {
      system: "Seguir al sistema",
      "zh-CN": "Chino simplificado",
      "en-US": "Inglés",
      "ja-JP": "Japonés",
      "ko-KR": "Coreano",
      "de-DE": "Alemán",
      "es-ES": "Español",
    },
  },
} as const satisfies Catalogue;
