// Keyboard input of one pane: the local line tracker with its history words,
// the coalescing send buffer and the password-prompt watch.
import type { ShellType } from '../../../model/types';

export const SEND_BUFFER_LIMIT = 128;
export const OUTPUT_TAIL_LIMIT = 240;
/** The largest write of a gathered text (a paste): a few round trips for a big paste. */
export const GATHERED_PIECE_LIMIT = 32 * 1024;

/** Coalesces printable input into one write per event-loop turn or per 128 characters. */
export class InputCoalescer {
  private buffer = '';
  private scheduled = false;
  private gathering = false;

  constructor(
    private readonly write: (data: string) => void,
    private readonly schedule: (run: () => void) => void = (run) => setTimeout(run, 0),
  ) {}

  /** Printable text: waits for the turn's end unless the buffer is full. */
  push(text: string): void {
    this.buffer += text;
    if (!this.gathering && this.buffer.length >= SEND_BUFFER_LIMIT) this.flush();
  }

  /** Control text: goes out at once, after what the buffer holds. */
  sendDirect(text: string): void {
    if (this.gathering) {
      this.buffer += text;
      return;
    }
    this.flush();
    this.write(text);
  }

  /**
   * Runs `handle` with everything it sends kept in the buffer, in order, and
   * written at its end in pieces of at most GATHERED_PIECE_LIMIT: a paste of
   * many lines leaves in a few writes, not one or two per line.
   */
  gather(handle: () => void): void {
    this.gathering = true;
    try {
      handle();
    } finally {
      this.gathering = false;
      this.flush();
    }
  }

  /** Starts the turn's timer when text waits. */
  arm(): void {
    if (this.buffer === '' || this.scheduled || this.gathering) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  flush(): void {
    if (this.buffer === '') return;
    const data = this.buffer;
    this.buffer = '';
    for (const piece of pieces(data, GATHERED_PIECE_LIMIT)) this.write(piece);
  }
}

/** `text` cut into pieces of at most `limit` code units, never between the halves of a surrogate pair. */
export function pieces(text: string, limit: number): string[] {
  if (text.length <= limit) return [text];
  const out: string[] = [];
  let from = 0;
  while (from < text.length) {
    let to = Math.min(text.length, from + limit);
    const last = text.charCodeAt(to - 1);
    if (to < text.length && last >= 0xd800 && last <= 0xdbff) to--;
    out.push(text.slice(from, to));
    from = to;
  }
  return out;
}

export const HISTORY_QUEUE_LIMIT = 100;

/**
 * Records entered commands in the history one after another, so that they
 * arrive in the order entered and a long paste never floods the bridge with
 * calls; at most `limit` wait, the oldest dropped first.
 */
export class HistoryQueue {
  private waiting: string[] = [];
  private running = false;

  constructor(
    private readonly appendOne: (command: string) => Promise<void>,
    private readonly limit = HISTORY_QUEUE_LIMIT,
  ) {}

  add(command: string): void {
    this.waiting.push(command);
    if (this.waiting.length > this.limit) this.waiting.splice(0, this.waiting.length - this.limit);
    if (!this.running) void this.drain();
  }

  private async drain(): Promise<void> {
    this.running = true;
    try {
      for (let next = this.waiting.shift(); next !== undefined; next = this.waiting.shift()) {
        await this.appendOne(next).catch(() => undefined);
      }
    } finally {
      this.running = false;
    }
  }
}

const PASSWORD_PROMPT =
  /(password|passphrase|密码|口令|验证码|verification code|otp|pin)\s*[:：]?\s*$/i;
const CSI = /\x1b\[[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]/g;

/**
 * The end of the text with its CSI sequences taken out, at least `keep`
 * characters of it where there are that many: what `text.replace(CSI, '')`
 * ends with, without scanning a long flood whole.
 */
export function withoutCsiEnd(text: string, keep: number): string {
  for (let window = 4 * keep; window < text.length; window *= 4) {
    const end = text.slice(csiBoundary(text, text.length - window)).replace(CSI, '');
    if (end.length >= keep) return end;
  }
  return text.replace(CSI, '');
}

/** `at`, or the start of the CSI sequence that `at` falls inside. */
function csiBoundary(text: string, at: number): number {
  if (text.charCodeAt(at - 1) === 0x1b) return at - 1;
  let start = at;
  while (start > 0 && isCsiBody(text.charCodeAt(start - 1))) start--;
  return start >= 2 && text.charCodeAt(start - 1) === 0x5b && text.charCodeAt(start - 2) === 0x1b ? start - 2 : at;
}

/** Parameter and intermediate bytes of a CSI sequence. */
const isCsiBody = (code: number) => code >= 0x20 && code <= 0x3f;

/** Watches output for a password prompt; input typed after one stays out of the history. */
export class PasswordWatch {
  tail = '';
  flag = false;

  feed(output: string): void {
    this.tail = (this.tail + withoutCsiEnd(output, OUTPUT_TAIL_LIMIT)).slice(-OUTPUT_TAIL_LIMIT);
    if (PASSWORD_PROMPT.test(this.tail)) this.flag = true;
  }

  clear(): void {
    this.tail = '';
    this.flag = false;
  }
}

/** The history printed for the word "history". */
export function historyListing(entries: readonly string[]): string {
  if (entries.length === 0) return '\r\n  (no history)\r\n\r\n';
  const lines = entries.map((command, i) => `  ${String(i + 1).padStart(4)}  ${command}`);
  return `\r\n${lines.join('\r\n')}\r\n\r\n`;
}

/** The entry a "!!" or "!n" word recalls, or null. */
export function recalledEntry(word: string, entries: readonly string[]): string | null {
  if (word === '!!') return entries.length > 0 ? entries[entries.length - 1] : null;
  const match = /^!(\d+)$/.exec(word);
  if (!match) return null;
  const n = Number(match[1]);
  return n >= 1 && n <= entries.length ? entries[n - 1] : null;
}

export interface LineTrackerPort {
  shellType: ShellType | undefined;
  out: InputCoalescer;
  watch: PasswordWatch;
  history(): readonly string[];
  /** Writes text into the widget only. */
  echo(text: string): void;
  /** Records an entered command in the tab's history. */
  record(command: string): void;
}

const isSequenceEnd = (ch: string) => /[A-Za-z~]/.test(ch);

/** Follows the input line of a local shell as far as keystrokes allow. */
export class LocalLineTracker {
  line = '';
  private escape = '';

  constructor(private readonly port: LineTrackerPort) {}

  handle(text: string): void {
    const { out } = this.port;
    for (let i = 0; i < text.length; i++) {
      const ch = text[i];
      if (this.escape !== '') {
        this.escape += ch;
        this.escapeStep();
        continue;
      }
      if (ch === '\x1b') {
        if (i === text.length - 1) out.sendDirect(ch);
        else this.escape = ch;
        continue;
      }
      this.character(ch);
    }
    out.arm();
  }

  private escapeStep(): void {
    const seq = this.escape;
    if (seq.startsWith('\x1b[M')) {
      if (seq.length >= 6) this.escape = '';
      return;
    }
    if (seq.startsWith('\x1b[<')) {
      if (seq.length > 3 && /[Mm]$/.test(seq)) this.escape = '';
      return;
    }
    if (seq === '\x1b[6n') {
      this.escape = '';
      return;
    }
    // "ESC [" and "ESC O" introduce longer sequences.
    if (seq === '\x1b[' || seq === '\x1bO' || !isSequenceEnd(seq[seq.length - 1])) return;
    this.escape = '';
    this.port.out.sendDirect(seq);
  }

  private character(ch: string): void {
    const { out, shellType } = this.port;
    switch (ch) {
      case '\f':
        if (shellType === 'cmd') {
          if (this.line.trim() === '') out.sendDirect('cls\r');
        } else out.sendDirect(ch);
        this.line = '';
        return;
      case '\x15':
        if (shellType === 'cmd' || shellType === 'powershell') {
          if (this.line.length > 0) out.sendDirect('\x7f'.repeat([...this.line].length));
        } else out.sendDirect(ch);
        this.line = '';
        return;
      case '\r':
        this.enter();
        return;
      case '\x7f':
      case '\b':
        this.line = [...this.line].slice(0, -1).join('');
        out.sendDirect(ch);
        return;
      default:
        this.line += ch;
        if (ch.charCodeAt(0) < 0x20) out.sendDirect(ch);
        else out.push(ch);
    }
  }

  private enter(): void {
    const { out, watch, history, echo, record } = this.port;
    const word = this.line.trim();
    this.line = '';
    if (word === 'history') {
      echo(historyListing(history()));
      out.sendDirect('\x03');
      return;
    }
    const recalled = word.startsWith('!') ? recalledEntry(word, history()) : null;
    if (recalled !== null) {
      echo(`\r\n${recalled}\r\n`);
      out.sendDirect('\x03');
      out.sendDirect(`${recalled}\r`);
      record(recalled);
      return;
    }
    if (word !== '' && !watch.flag) record(word);
    out.sendDirect('\r');
    watch.clear();
  }
}

/** Drops the double delivery of an input-method result (the widget's and the composition fallback's). */
export class CompositionFilter {
  private sent = '';
  private sentAt = 0;
  private delivered = '';
  private deliveredAt = 0;

  constructor(private readonly now: () => number = Date.now) {}

  /** The part of a widget text that still has to go on. */
  filter(text: string): string {
    if (this.sent !== '' && this.now() - this.sentAt <= 150) {
      if (text === this.sent) {
        this.sent = '';
        return '';
      }
      if (text.startsWith(this.sent)) {
        const rest = text.slice(this.sent.length);
        this.sent = '';
        return rest;
      }
      if (this.sent.startsWith(text)) {
        this.sent = this.sent.slice(text.length);
        return '';
      }
    }
    return text;
  }

  noteDelivered(text: string): void {
    this.delivered = text;
    this.deliveredAt = this.now();
  }

  /** Whether the fallback should send a composition's result itself; remembers it when so. */
  fallbackShouldSend(result: string): boolean {
    if (result === '') return false;
    const recent = this.now() - this.deliveredAt < 100;
    if (recent && this.delivered.includes(result)) return false;
    this.sent = result;
    this.sentAt = this.now();
    return true;
  }
}
