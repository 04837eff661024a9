import type { CommandResults } from '../../../api/commandContract';
import { qrStatusOf } from './signIn';

export const QR_POLL_INTERVAL_MS = 1500;
/** A QR code that nobody confirmed in this time has expired at the service. */
export const QR_LIFETIME_MS = 5 * 60_000;

export interface QrPollHandlers {
  poll(state: string): Promise<CommandResults['auth_sso_wechat_status']>;
  onSignedIn(sessionId: string): void;
  onExpired(): void;
  onFailed(error: unknown): void;
}

export interface QrPollOptions {
  /** When the code was issued; its lifetime counts from here. */
  issuedAt: number;
  now?: () => number;
  intervalMs?: number;
  lifetimeMs?: number;
}

/**
 * Asks for the status of a QR login 1.5 s after the start and after each answer,
 * until it is confirmed, expires (by the service's word or its lifetime) or fails.
 * Returns the stop, after which no call is made and a late answer is dropped.
 */
export function pollQrLogin(state: string, handlers: QrPollHandlers, options: QrPollOptions): () => void {
  const now = options.now ?? Date.now;
  const interval = options.intervalMs ?? QR_POLL_INTERVAL_MS;
  const lifetime = options.lifetimeMs ?? QR_LIFETIME_MS;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const expired = () => now() - options.issuedAt >= lifetime;
  const schedule = () => {
    timer = setTimeout(ask, interval);
  };
  const ask = () => {
    timer = null;
    if (expired()) {
      stopped = true;
      handlers.onExpired();
      return;
    }
    handlers.poll(state).then(
      (answer) => {
        if (stopped) return;
        const status = qrStatusOf(answer);
        if (status.kind === 'signedIn') handlers.onSignedIn(status.sessionId);
        else if (status.kind === 'expired' || expired()) handlers.onExpired();
        else return schedule();
        stopped = true;
      },
      (error: unknown) => {
        if (stopped) return;
        stopped = true;
        handlers.onFailed(error);
      },
    );
  };

  schedule();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
