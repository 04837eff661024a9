// Headless Chromium driven over its DevTools pipe, with only the domains that a
// benchmark's calls need. A driver that enables the Network domain has the
// page copy out every WebSocket frame it receives, on the page's own thread: a
// cost that a user's browser does not pay and the anchor of a benchmark never
// meets.
import { spawn } from 'node:child_process';

const CALL_MS = 30_000;
const CLOSE_MS = 10_000;
const POLL_MS = 50;

/**
 * Starts Chromium with `args` and one page of `width` x `height`, its profile
 * in `profileDir`. Resolves to the page's calls.
 */
export async function launchPipeBrowser(executable, args, { width, height, profileDir }) {
  const child = spawn(executable, [...args, '--remote-debugging-pipe', `--user-data-dir=${profileDir}`, 'about:blank'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  const calls = new Map();
  const listeners = new Map();
  let nextId = 1;
  let unread = '';
  let gone = null;

  const fail = (error) => {
    gone ??= error;
    for (const { reject } of calls.values()) reject(gone);
    calls.clear();
  };
  child.once('exit', (code, signal) => fail(new Error(`chromium ended (${signal ?? code})`)));
  child.once('error', fail);
  fromBrowser.on('data', (chunk) => {
    unread += chunk.toString('utf8');
    for (let end = unread.indexOf('\0'); end >= 0; end = unread.indexOf('\0')) {
      const message = JSON.parse(unread.slice(0, end));
      unread = unread.slice(end + 1);
      const call = message.id !== undefined && calls.get(message.id);
      if (call) {
        calls.delete(message.id);
        clearTimeout(call.timer);
        if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
        else call.resolve(message.result);
      } else if (message.method) {
        listeners.get(message.method)?.forEach((listener) => listener(message.params));
      }
    }
  });

  const send = (method, params = {}, sessionId = undefined, ms = CALL_MS) =>
    new Promise((resolve, reject) => {
      if (gone) return reject(gone);
      const id = nextId++;
      const timer = setTimeout(() => {
        calls.delete(id);
        reject(new Error(`${method}: no answer within ${ms} ms`));
      }, ms);
      calls.set(id, { method, resolve, reject, timer });
      toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  const on = (method, listener) => listeners.set(method, [...(listeners.get(method) ?? []), listener]);

  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params, ms) => send(method, params, sessionId, ms);
  await page('Runtime.enable');
  await page('Inspector.enable');
  await page('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });

  /** Runs `fn(arg)` in the page and resolves to its (awaited) value. */
  const evaluate = async (fn, arg, ms = CALL_MS) => {
    const expression = `(${fn})(${JSON.stringify(arg ?? null)})`;
    const answer = await page('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, ms);
    if (answer.exceptionDetails) {
      const { exception, text } = answer.exceptionDetails;
      throw new Error(`page: ${exception?.description ?? text}`);
    }
    return answer.result.value;
  };

  return {
    goto: (url) => page('Page.navigate', { url }),
    evaluate,
    /** Resolves once `fn(arg)` is true in the page; fails after `ms`. */
    async waitFor(fn, arg, ms = CALL_MS) {
      const end = Date.now() + ms;
      for (;;) {
        if (await evaluate(fn, arg).catch(() => false)) return;
        if (Date.now() > end) throw new Error(`page: the condition did not hold within ${ms} ms`);
        await new Promise((resolve) => setTimeout(resolve, POLL_MS));
      }
    },
    heapUsed: async () => (await page('Runtime.getHeapUsage')).usedSize,
    onConsole: (listener) => on('Runtime.consoleAPICalled', ({ args: values }) => listener(values.map((v) => v.value ?? v.description ?? '').join(' '))),
    onPageError: (listener) => on('Runtime.exceptionThrown', ({ exceptionDetails }) => listener(exceptionDetails.exception?.description ?? exceptionDetails.text)),
    onCrash: (listener) => on('Inspector.targetCrashed', () => listener()),
    async close() {
      await send('Browser.close', {}, undefined, CLOSE_MS).catch(() => undefined);
      const timer = setTimeout(() => child.kill('SIGKILL'), CLOSE_MS);
      await exited;
      clearTimeout(timer);
    },
  };
}
