// Asciicast v2 text for the replay dialog: parsing, command markers, the replay
// clock and the clock texts.

export interface CastHeader {
  width: number;
  height: number;
  title: string;
  timestamp?: number;
}

export interface CastEvent {
  t: number;
  type: string;
  data: string;
}

export interface CommandMarker {
  index: number;
  t: number;
  label: string;
}

export const REPLAY_SPEEDS = [0.5, 1, 2, 4, 8] as const;

const positiveInt = (value: unknown, fallback: number) => {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : fallback;
};

export function parseCast(text: string): { header: CastHeader; events: CastEvent[] } {
  const header: CastHeader = { width: 80, height: 24, title: '' };
  const events: CastEvent[] = [];
  text.split('\n').forEach((raw, index) => {
    const line = raw.trim();
    if (line === '') return;
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      return;
    }
    if (index === 0 && typeof value === 'object' && value !== null && !Array.isArray(value)) {
      const head = value as Record<string, unknown>;
      header.width = positiveInt(head.width, 80);
      header.height = positiveInt(head.height, 24);
      header.title = typeof head.title === 'string' ? head.title : '';
      if (typeof head.timestamp === 'number') header.timestamp = head.timestamp;
      return;
    }
    if (Array.isArray(value) && typeof value[0] === 'number' && typeof value[1] === 'string') {
      const data = value[2];
      events.push({
        t: value[0],
        type: value[1],
        data: typeof data === 'string' ? data : data === undefined || data === null ? '' : JSON.stringify(data),
      });
    }
  });
  return { header, events };
}

export function commandMarkers(events: readonly CastEvent[]): CommandMarker[] {
  const markers: CommandMarker[] = [];
  let buffer = '';
  events.forEach((event, index) => {
    if (event.type !== 'i') return;
    buffer += event.data;
    if (!/[\r\n]/.test(buffer)) return;
    const label = buffer.replace(/[\r\n]+$/, '').trim();
    if (label !== '') markers.push({ index, t: event.t, label });
    buffer = '';
  });
  return markers;
}

/** The time of the last event in file order; 0 without events. */
export function castTotal(events: readonly CastEvent[]): number {
  return events.length > 0 ? events[events.length - 1].t : 0;
}

/** Index of the first event, from `from` on, whose time lies beyond the clock. */
export function eventsUpTo(events: readonly CastEvent[], from: number, clock: number): number {
  let i = from;
  while (i < events.length && !(events[i].t > clock)) i++;
  return i;
}

/** The clock after a frame step of `stepSeconds` at `speed`, capped at total. */
export function advancedClock(clock: number, stepSeconds: number, speed: number, total: number): number {
  const next = clock + Math.max(0, stepSeconds) * Math.max(0, speed);
  return total > 0 ? Math.min(total, next) : next;
}

export function clampSeek(seconds: number, total: number): number {
  const s = Math.max(0, seconds);
  return total > 0 ? Math.min(total, s) : s;
}

/** The "r" event's columns and rows, or null. */
export function resizeOf(data: string): { cols: number; rows: number } | null {
  const parts = data.split('x');
  if (parts.length !== 2) return null;
  const [cols, rows] = parts.map(Number);
  return cols > 0 && rows > 0 && Number.isInteger(cols) && Number.isInteger(rows) ? { cols, rows } : null;
}

const two = (n: number) => String(n).padStart(2, '0');
const wholeSeconds = (value: number) => (Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);

export function formatReplayClock(seconds: number): string {
  const s = wholeSeconds(seconds);
  return `${two(Math.floor(s / 60))}:${two(s % 60)}`;
}

export function formatRecDuration(seconds: number): string {
  const s = wholeSeconds(seconds);
  const hours = Math.floor(s / 3600);
  const rest = `${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

export function recFileName(path: string): string {
  const parts = path.replace(/[/\\]+$/, '').split(/[/\\]/);
  const last = parts[parts.length - 1];
  return last === '' ? path : last;
}

/** The catalogue key for a refused recording start's reason. */
export function recordReasonKey(reason: unknown): string {
  switch (reason) {
    case 'disabled':
      return 'terminal.reasonDisabled';
    case 'no-session':
      return 'terminal.reasonNoSession';
    case 'already':
      return 'terminal.reasonAlready';
    case 'no-dir':
      return 'terminal.reasonNoDir';
    default:
      return 'terminal.reasonIo';
  }
}
