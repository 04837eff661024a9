// Which tabs are printing output right now, from the timing of their output.
import { ownerTabId } from '../../../model/panes';

export type Activity = 'active' | 'idle' | 'unknown';
export const ACTIVE_FOR_MS = 1500;
export const CHECK_EVERY_MS = 500;

interface Timers {
  now(): number;
  every(run: () => void, ms: number): () => void;
}

const realTimers: Timers = {
  now: Date.now,
  every(run, ms) {
    const id = setInterval(run, ms);
    return () => clearInterval(id);
  },
};

export class ActivityTracker {
  private lastOutput = new Map<string, number>();
  private states = new Map<string, Exclude<Activity, 'unknown'>>();
  private listeners = new Set<() => void>();
  private stopTimer: (() => void) | null = null;

  constructor(private readonly timers: Timers = realTimers) {}

  noteTerminalOutput(terminalId: string): void {
    const tabId = ownerTabId(terminalId);
    this.lastOutput.set(tabId, this.timers.now());
    if (this.states.get(tabId) !== 'active') {
      this.states.set(tabId, 'active');
      this.notify();
    }
    this.stopTimer ??= this.timers.every(() => this.check(), CHECK_EVERY_MS);
  }

  forgetTab(tabId: string): void {
    this.lastOutput.delete(tabId);
    if (this.states.delete(tabId)) this.notify();
    this.stopWhenQuiet();
  }

  activityOf(tabId: string): Activity {
    return this.states.get(tabId) ?? 'unknown';
  }

  snapshot(): Record<string, Activity> {
    return Object.fromEntries(this.states);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private check(): void {
    const now = this.timers.now();
    let changed = false;
    for (const [tabId, state] of this.states) {
      const last = this.lastOutput.get(tabId) ?? 0;
      if (state === 'active' && (now - last > ACTIVE_FOR_MS || last > now)) {
        this.states.set(tabId, 'idle');
        changed = true;
      }
    }
    if (changed) this.notify();
    this.stopWhenQuiet();
  }

  private stopWhenQuiet(): void {
    if ([...this.states.values()].includes('active')) return;
    this.stopTimer?.();
    this.stopTimer = null;
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export const sessionActivity = new ActivityTracker();
