// Reads the prompt marks that integrated shells write (OSC 133 A/B/C/D and OSC 7)
// out of terminal output, keeping command marks and the current folder.

export const MAX_MARKS = 600;
export const MAX_HELD_BACK = 4096;

export interface CommandMark {
  line: number;
  exitCode: number | null;
  durationMs: number | null;
}

interface OpenMark {
  line: number;
}

/** A mark taken out of the text; `at` is its offset in the text handed on. */
export interface StrippedMark {
  at: number;
  body: string;
}

export class PromptMarkParser {
  marks: CommandMark[] = [];
  currentFolder: string | null = null;
  private open: OpenMark[] = [];
  private startedAt: number | null = null;
  private pending = '';
  private completed: CommandMark[] = [];

  constructor(private readonly now: () => number = Date.now) {}

  reset(): void {
    this.marks = [];
    this.currentFolder = null;
    this.open = [];
    this.startedAt = null;
    this.pending = '';
    this.completed = [];
  }

  /**
   * Takes prompt and folder marks out of the text (an unfinished OSC is held back
   * for the next chunk). The caller applies each mark once the widget has drawn the
   * text before it, so the cursor line it gives is the mark's own.
   */
  feed(chunk: string): { text: string; marks: StrippedMark[] } {
    const text = this.pending + chunk;
    this.pending = '';
    const marks: StrippedMark[] = [];
    let result = '';
    let at = 0;
    while (at < text.length) {
      const start = text.indexOf('\x1b]', at);
      if (start < 0) {
        result += text.slice(at);
        break;
      }
      result += text.slice(at, start);
      const end = findOscEnd(text, start + 2);
      if (end === 'unfinished') {
        // Held back for the next chunk; past the cap it goes to the widget as it is.
        const held = text.slice(start);
        if (held.length > MAX_HELD_BACK) result += held;
        else this.pending = held;
        break;
      }
      if (end === 'broken') {
        // Cut short by a control character: not a mark, passed on unchanged.
        result += '\x1b]';
        at = start + 2;
        continue;
      }
      const body = text.slice(start + 2, end.bodyEnd);
      if (isMark(body)) marks.push({ at: result.length, body });
      else result += text.slice(start, end.next);
      at = end.next;
    }
    return { text: result, marks };
  }

  /** Feeds and applies every mark at once with the given cursor line. */
  feedAndApply(chunk: string, cursorLine: () => number): string {
    const { text, marks } = this.feed(chunk);
    for (const mark of marks) this.apply(mark.body, cursorLine());
    return text;
  }

  /** Marks completed since the last call. */
  takeCompleted(): CommandMark[] {
    const done = this.completed;
    this.completed = [];
    return done;
  }

  /** Applies one stripped mark; `cursorLine` is the buffer line of the cursor at the mark. */
  apply(body: string, cursorLine: number): void {
    if (body.startsWith('133;')) this.promptMark(body.slice(4), cursorLine);
    else {
      const rest = body.slice('7;file://'.length);
      const slash = rest.indexOf('/');
      this.currentFolder = percentDecoded(slash >= 0 ? rest.slice(slash) : '');
    }
  }

  private promptMark(mark: string, cursorLine: number): void {
    const kind = mark[0];
    if (kind === 'A') {
      this.open = [];
      this.startedAt = null;
    } else if (kind === 'B') {
      this.open.push({ line: cursorLine });
    } else if (kind === 'C') {
      this.startedAt = this.now();
    } else if (kind === 'D') {
      const status = mark.startsWith('D;') ? mark.slice(2) : '';
      const exitCode = /^-?\d+$/.test(status) ? Number(status) : null;
      const oldest = this.open.shift();
      const started = this.startedAt;
      this.startedAt = null;
      if (oldest && oldest.line >= 0) {
        const done: CommandMark = {
          line: oldest.line,
          exitCode,
          durationMs: started === null ? null : this.now() - started,
        };
        this.marks.push(done);
        if (this.marks.length > MAX_MARKS) this.marks.splice(0, this.marks.length - MAX_MARKS);
        this.completed.push(done);
      }
    }
  }
}

const isMark = (body: string) => body.startsWith('133;') || body.startsWith('7;file://');

/**
 * Where the OSC whose body starts at `from` ends (BEL or ESC "\\"): "unfinished" when the
 * text stops first, "broken" when another control character cuts it short.
 */
function findOscEnd(text: string, from: number): { bodyEnd: number; next: number } | 'unfinished' | 'broken' {
  for (let i = from; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 0x07) return { bodyEnd: i, next: i + 1 };
    if (code === 0x1b) {
      if (i + 1 >= text.length) return 'unfinished';
      return text[i + 1] === '\\' ? { bodyEnd: i, next: i + 2 } : 'broken';
    }
    if (code < 0x20 && code !== 0x09) return 'broken';
  }
  return 'unfinished';
}

function percentDecoded(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

const parsers = new Map<string, PromptMarkParser>();

/** The parser of a terminal id, shared by every view for the whole front-end session. */
export function promptMarksOf(terminalId: string): PromptMarkParser {
  let parser = parsers.get(terminalId);
  if (!parser) parsers.set(terminalId, (parser = new PromptMarkParser()));
  return parser;
}

/** The line to jump to from the cursor line, or null; "bottom" when next finds nothing below. */
export function jumpTarget(lines: readonly number[], cursorLine: number, direction: 'prev' | 'next'): number | 'bottom' | null {
  if (lines.length === 0) return null;
  if (direction === 'prev') {
    const above = lines.filter((line) => line < cursorLine);
    return above.length > 0 ? above[above.length - 1] : lines[lines.length - 1];
  }
  const below = lines.find((line) => line > cursorLine);
  return below ?? 'bottom';
}
