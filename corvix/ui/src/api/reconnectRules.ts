// When the headless host's event stream closes: whether and when to open it again.

/** The host closes with this code a socket whose first message was not its token. */
export const REFUSED_CLOSE_CODE = 1008;
export const FIRST_RETRY_MS = 250;
export const LONGEST_RETRY_MS = 5000;

/** Delay before reconnect attempt `attempt` (0 for the first): doubling, capped. */
export function retryDelay(attempt: number): number {
  return Math.min(LONGEST_RETRY_MS, FIRST_RETRY_MS * 2 ** Math.max(0, Math.min(attempt, 16)));
}

/** A host that refused the token (a restarted host has a new one) will refuse again: the page must be reloaded. */
export function shouldRetry(closeCode: number): boolean {
  return closeCode !== REFUSED_CLOSE_CODE;
}
