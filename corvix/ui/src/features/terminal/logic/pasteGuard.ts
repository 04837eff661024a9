// Paste handling of the terminal pane: line-end normalisation, the double-route
// filter and the question before multi-line or dangerous pastes.

export const PASTE_REPEAT_MS = 120;

const DANGEROUS =
  /\b(?:rm\s+-rf|del\s+\/[sq]|format\s|shutdown|reboot|mkfs|diskpart|sudo\s|(?:curl|wget)\b.*\|\s*(?:sh|bash))/i;

/** CR LF and lone CR become LF, then every LF becomes CR. */
export function normalizedPaste(text: string): string {
  return text.replace(/\r\n/g, '\n').replace(/\r/g, '\n').replace(/\n/g, '\r');
}

export function isDangerousPaste(text: string): boolean {
  return DANGEROUS.test(text);
}

export function pastedLineCount(text: string): number {
  return text.split('\r').filter((line) => line.trim() !== '').length;
}

export type PasteVerdict = { kind: 'drop' } | { kind: 'send'; text: string } | { kind: 'ask'; text: string; lines: number };

/** Decides on a paste; an accepted one (send or ask) is remembered for the repeat filter. */
export class PasteGuard {
  private last = '';
  private lastAt = 0;

  constructor(private readonly now: () => number = Date.now) {}

  judge(clipboard: string): PasteVerdict {
    const text = normalizedPaste(clipboard);
    if (text === '') return { kind: 'drop' };
    const now = this.now();
    if (text === this.last && now - this.lastAt < PASTE_REPEAT_MS) return { kind: 'drop' };
    this.last = text;
    this.lastAt = now;
    const lines = pastedLineCount(text);
    if (lines > 1 || isDangerousPaste(text)) return { kind: 'ask', text, lines };
    return { kind: 'send', text };
  }
}
