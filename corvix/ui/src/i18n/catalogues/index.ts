import type { Locale } from '../locales';
import type { Catalogue } from '../translate';
import { deDE } from './de-DE';
import { enUS } from './en-US';
import { esES } from './es-ES';
import { jaJP } from './ja-JP';
import { koKR } from './ko-KR';
import { zhCN } from './zh-CN';

export const CATALOGUES: Record<Locale, Catalogue> = {
  'zh-CN': zhCN,
  'en-US': enUS,
  'de-DE': deDE,
  'es-ES': esES,
  'ja-JP': jaJP,
  'ko-KR': koKR,
};
