// The sync of the device preferences with the service: pulls one after
// another, and pushes one at a time. A push whose answer arrives after a
// later local edit does not replace the local prefs; the edit is pushed next.
import type { CorvixApi } from '../../../api';
import {
  anyDirty,
  fromPayload,
  mergePrefs,
  readDevicePrefs,
  setPrefsPusher,
  toPayload,
  withoutDirty,
  writeDevicePrefs,
} from './devicePrefs';

export type PrefsApi = Pick<CorvixApi, 'devicesGetPrefs' | 'devicesSetPrefs'>;

const prefsOf = (answer: unknown) =>
  answer !== null && typeof answer === 'object' ? fromPayload((answer as { prefs?: unknown }).prefs) : null;

export class PrefsSync {
  private sid: string | null = null;
  private failures = 0;
  private queue: Promise<void> = Promise.resolve();
  private edits = 0;         // local edits so far
  private pushing = false;
  private pushAgain = false;

  constructor(private readonly api: PrefsApi) {}

  get failureCount(): number {
    return this.failures;
  }

  setSid(sid: string | null): void {
    const next = sid?.trim() ? sid.trim() : null;
    if (next === this.sid) return;
    this.sid = next;
    this.failures = 0;
    if (next) void this.pull();
  }

  /** Queues a pull behind the earlier ones. */
  pull(): Promise<void> {
    this.queue = this.queue.then(() => this.pullNow()).catch(() => {});
    return this.queue;
  }

  private async pullNow(): Promise<void> {
    const sid = this.sid;
    if (!sid) return;
    let answer: unknown;
    try {
      answer = await this.api.devicesGetPrefs(sid);
    } catch {
      this.failures += 1;
      return;
    }
    this.failures = 0;
    const service = prefsOf(answer);
    const local = readDevicePrefs();
    if (!service) {
      if (anyDirty(local)) void this.push();
      return;
    }
    const merged = mergePrefs(service, local);
    writeDevicePrefs(merged);
    if (anyDirty(merged)) void this.push();
  }

  /** A local edit happened: push it, after the push in flight if there is one. */
  localEdit(): void {
    this.edits += 1;
    void this.push();
  }

  async push(): Promise<void> {
    if (this.pushing) {
      this.pushAgain = true;
      return;
    }
    this.pushing = true;
    try {
      do {
        this.pushAgain = false;
        await this.pushOnce();
      } while (this.pushAgain);
    } finally {
      this.pushing = false;
    }
  }

  private async pushOnce(): Promise<void> {
    const sid = this.sid;
    if (!sid) return;
    const sent = readDevicePrefs();
    const editsAtSend = this.edits;
    let answer: unknown;
    try {
      answer = await this.api.devicesSetPrefs(sid, JSON.stringify(toPayload(sent)));
    } catch {
      this.failures += 1;
      return;
    }
    this.failures = 0;
    // A later edit is still dirty locally and goes out with the next push.
    if (this.edits !== editsAtSend) return;
    writeDevicePrefs(prefsOf(answer) ?? withoutDirty(sent));
  }
}

let shared: PrefsSync | null = null;

/** Called once when the page starts: the pushes of the preference helpers go through it. */
export function startDevicePrefsSync(api: PrefsApi, sid: string | null, onSid: (listener: (sid: string | null) => void) => void): PrefsSync {
  if (shared) return shared;
  const sync = new PrefsSync(api);
  shared = sync;
  setPrefsPusher(() => sync.localEdit());
  sync.setSid(sid);
  onSid((next) => sync.setSid(next));
  return sync;
}
