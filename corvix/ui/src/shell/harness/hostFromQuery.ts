// The hosting side of the end-to-end desk run (e2e=host). The test drives it
// by resizing the window, an outside action the page sees without a window
// manager or keyboard focus:
// - at signinwidth pixels wide it signs in to the account service with the
//   query's phone number and its code, saves the session and registers this
//   machine, as the account and devices panels do, and logs
//   "desk-e2e-host: registered DEVICE" (or "desk-e2e-host: failed: TEXT");
//   until then the machine is not a device and takes no jobs;
// - at offwidth pixels wide it turns remote control off for this machine, as
//   the security section's switch does, and logs the answer
//   ("desk-e2e-host: remote control off: TEXT" or "... off failed: TEXT").
//
//   ?e2e=host&phone=NUMBER&code=CODE&signinwidth=PIXELS&offwidth=PIXELS
import { corvix } from '../../api';

const NAME = 'desk-e2e-host';

interface Registered {
  sid: string;
  deviceId: string;
}

function said(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function textOf(value: unknown, key: string): string {
  const member = value && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined;
  return typeof member === 'string' ? member : '';
}

async function signInAndRegister(phone: string, code: string): Promise<Registered> {
  const sid = textOf(await corvix.ssoLoginSms(phone, code), 'session_id');
  if (!sid) throw new Error('the sign-in answer has no session');
  await corvix.saveToken(sid);
  await corvix.devicesRegister(sid, `${NAME} machine`);
  const deviceId = textOf(await corvix.devicesStatus(), 'device_id');
  if (!deviceId) throw new Error('no device id after registering');
  return { sid, deviceId };
}

async function remoteControlOff(registered: Promise<Registered> | null): Promise<unknown> {
  if (!registered) throw new Error('not registered yet');
  const { sid, deviceId } = await registered;
  return corvix.devicesSetPolicy(sid, deviceId, false, null, null);
}

export function hostFromQuery(query: URLSearchParams): void {
  const signInWidth = Number(query.get('signinwidth'));
  const offWidth = Number(query.get('offwidth'));
  let registered: Promise<Registered> | null = null;
  let width = window.innerWidth;
  window.addEventListener('resize', () => {
    if (window.innerWidth === width) return;
    width = window.innerWidth;
    if (width === signInWidth && !registered) {
      registered = signInAndRegister(query.get('phone') ?? '', query.get('code') ?? '');
      registered.then(
        ({ deviceId }) => corvix.appLog('info', `${NAME}: registered ${deviceId}`),
        (error: unknown) => corvix.appLog('error', `${NAME}: failed: ${said(error)}`),
      );
    } else if (width === offWidth) {
      remoteControlOff(registered).then(
        (answer) => corvix.appLog('info', `${NAME}: remote control off: ${JSON.stringify(answer)}`),
        (error: unknown) => corvix.appLog('error', `${NAME}: remote control off failed: ${said(error)}`),
      );
    }
  });
  corvix.appLog('info', `${NAME}: waiting`);
}
