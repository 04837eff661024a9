// The remote-desktop flow to another device: a control ticket, a session,
// then polling until the device streams (looking at its job now and then),
// and the session's values for the desk tab.
import type { CorvixApi } from '../../../api';

export const DESK_READY_PAUSE_MS = 1500;
export const FORCE_MARKER = '[need-force-reattach]';

export type DeskConnectApi = Pick<
  CorvixApi,
  | 'devicesAuthorize'
  | 'devicesDeskSession'
  | 'devicesDeskStatus'
  | 'devicesJobResult'
  | 'appLog'
>;

export type DeskConnectOutcome =
  | { kind: 'ready'; room: string; relay: string; relayWss: string; token: string; qcap: number }
  | { kind: 'error'; key: string }
  | { kind: 'not-ready'; reason: string; offerForce: boolean };

const obj = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export async function connectDesk(
  api: DeskConnectApi,
  args: { sid: string; deviceId: string; mode: 'owner' | 'password'; password: string; totp: string; force: boolean; phone: boolean },
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
): Promise<DeskConnectOutcome> {
  const log = (level: string, message: string) => void Promise.resolve(api.appLog(level, `[desk] ${message}`)).catch(() => {});
  const { sid, deviceId } = args;
  log('info', `开始请求房间 device=${deviceId} mode=${args.mode} relay=true`);
  const auth = obj(await api.devicesAuthorize(sid, deviceId, args.mode === 'password' ? args.password : '', args.totp.trim() || null, { authMode: args.mode }));
  const ticket = str(auth.ticket);
  if (!ticket) {
    log('error', `授权未返回票据 device=${deviceId}`);
    return { kind: 'error', key: 'devices.err.noTicket' };
  }
  log('info', `已拿到控制票据 device=${deviceId}，申请房间`);
  const session = obj(await api.devicesDeskSession(sid, ticket, deviceId, args.force));
  const room = str(session.room), relay = str(session.relay), jobId = str(session.job_id);
  if (!room || !relay) {
    log('error', `房间申请结果不完整 room=${Boolean(room)} relay=${Boolean(relay)}`);
    return { kind: 'error', key: 'devices.desk.noSession' };
  }
  log('info', `房间已建 room=${room} relay=${relay} job=${jobId || '-'}`);
  const tries = args.phone ? 68 : 40;
  log('info', `开始轮询对方是否出图 tries=${tries}`);
  let reason: string | null = null;
  for (let i = 0; i < tries; i++) {
    try {
      if (obj(await api.devicesDeskStatus(sid, ticket, deviceId, room)).ready === true)
        return { kind: 'ready', room, relay, relayWss: str(session.relay_wss), token: str(session.ticket), qcap: typeof session.qcap === 'number' ? session.qcap : 0 };
    } catch {
      // the next try asks again
    }
    if (jobId && i % 4 === 3) {
      const job = obj(obj(await api.devicesJobResult(sid, ticket, jobId).catch(() => null)).job);
      if (job.status === 'failed' || job.status === 'expired') {
        reason = str(job.error_message);
        break;
      }
    }
    await sleep(DESK_READY_PAUSE_MS);
  }
  const offerForce = reason !== null && reason.includes(FORCE_MARKER) && !args.force;
  const shown = reason === null ? '' : reason.split(FORCE_MARKER).join('').trim();
  if (reason !== null) log('error', `对方未出图，任务明确失败 needForce=${reason.includes(FORCE_MARKER)} reason=${shown}`);
  else log('error', `对方未出图，且没有收到失败原因 room=${room}`);
  return { kind: 'not-ready', reason: shown, offerForce };
}
