import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ServiceAnswer } from '../../../api/commandContract';
import { pollQrLogin, QR_LIFETIME_MS, QR_POLL_INTERVAL_MS } from './qrPolling';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A poll whose answers the test gives one by one. */
function polling() {
  const answers: ((value: ServiceAnswer) => void)[] = [];
  const failures: ((error: unknown) => void)[] = [];
  const handlers = {
    poll: vi.fn((state: string) => {
      void state;
      return new Promise<ServiceAnswer>((resolve, reject) => {
        answers.push(resolve);
        failures.push(reject);
      });
    }),
    onSignedIn: vi.fn(),
    onExpired: vi.fn(),
    onFailed: vi.fn(),
  };
  const answer = async (value: ServiceAnswer) => {
    answers.at(-1)!(value);
    await vi.advanceTimersByTimeAsync(0);
  };
  const fail = async (error: unknown) => {
    failures.at(-1)!(error);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { handlers, answer, fail };
}

describe('QR login polling', () => {
  it('asks 1.5 s after the start and after each answer until the user confirms', async () => {
    const { handlers, answer } = polling();
    pollQrLogin('st', handlers, { issuedAt: Date.now() });
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS - 1);
    expect(handlers.poll).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(handlers.poll).toHaveBeenCalledWith('st');

    await answer({ status: 'success' }); // no session id yet: keeps polling
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS);
    expect(handlers.poll).toHaveBeenCalledTimes(2);
    await answer({ status: 'success', session_id: 'sid' });
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS * 4);
    expect(handlers.onSignedIn).toHaveBeenCalledWith('sid');
    expect(handlers.poll).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the service says the code expired', async (p: ReturnType<typeof polling>) => p.answer({ status: 'expired' })],
    [
      'the code outlived its lifetime',
      async (p: ReturnType<typeof polling>) => {
        for (let round = 0; round < QR_LIFETIME_MS / QR_POLL_INTERVAL_MS + 2 && p.handlers.onExpired.mock.calls.length === 0; round += 1) {
          await p.answer({ status: 'waiting' });
          await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS);
        }
      },
    ],
  ])('stops when %s', async (_, expire) => {
    const p = polling();
    pollQrLogin('st', p.handlers, { issuedAt: Date.now() });
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS);
    await expire(p);
    expect(p.handlers.onExpired).toHaveBeenCalledTimes(1);
    const calls = p.handlers.poll.mock.calls.length;
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS * 4);
    expect(p.handlers.poll).toHaveBeenCalledTimes(calls);
    expect(p.handlers.onSignedIn).not.toHaveBeenCalled();
  });

  it('stops on a failed call and reports it', async () => {
    const p = polling();
    pollQrLogin('st', p.handlers, { issuedAt: Date.now() });
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS);
    await p.fail('{"error":"unknown","message":"offline"}');
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS * 3);
    expect(p.handlers.onFailed).toHaveBeenCalledWith('{"error":"unknown","message":"offline"}');
    expect(p.handlers.poll).toHaveBeenCalledTimes(1);
  });

  it('makes no call after the stop and drops an answer that comes late', async () => {
    const p = polling();
    const stop = pollQrLogin('st', p.handlers, { issuedAt: Date.now() });
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS);
    stop();
    await p.answer({ status: 'success', session_id: 'late' });
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS * 3);
    expect(p.handlers.onSignedIn).not.toHaveBeenCalled();
    expect(p.handlers.poll).toHaveBeenCalledTimes(1);

    const q = polling();
    pollQrLogin('st', q.handlers, { issuedAt: Date.now() })();
    await vi.advanceTimersByTimeAsync(QR_POLL_INTERVAL_MS * 3);
    expect(q.handlers.poll).not.toHaveBeenCalled();
  });
});
