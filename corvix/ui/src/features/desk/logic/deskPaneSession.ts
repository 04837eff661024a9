// One desk pane's session with its viewer process: the open attempts and
// their states, keeping the viewer window over the pane (debounced bounds),
// showing and hiding it with the tab, fullscreen, holes, and the liveness
// poll that learns of the first picture, of a session that ended (and why)
// and of a viewer that has gone, the limit on the wait for the first picture
// and the reason the wait ended, the viewer window kept away while it waits
// (the card under it says what for),
// the phone keys, and a fresh session from the service on every reconnect.
// Framework-free; the pane view drives it.
import type { CorvixApi } from '../../../api';
import type { CommandArguments, CommandResults, ViewerListEntry } from '../../../api/commandContract';
import { errorText } from '../../../api/errorText';

export type DeskStatus = 'idle' | 'connecting' | 'connected' | 'error' | 'disconnected';
export type FrameState = 'none' | 'waiting' | 'live';

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface DeskTarget {
  deviceId: string;
  room: string;
  relay: string;
  relayWss: string;
  token: string;
  title: string;
  quality?: number;
  qcap?: number;
}

/** The commands the pane sends; every rejection but deskOpenControl's is ignored. */
export type DeskPaneApi = Pick<
  CorvixApi,
  | 'deskSupported'
  | 'deskOpenControl'
  | 'deskSetBounds'
  | 'deskSetVisible'
  | 'deskSetHoles'
  | 'deskSetFullscreen'
  | 'deskFocus'
  | 'deskSystemAction'
  | 'deskClose'
  | 'deskList'
  | 'devicesAuthorize'
  | 'devicesDeskSession'
>;

/** The tab fields a re-issued ticket replaces. */
export type DeskSessionFields = {
  deskRoom: string;
  deskToken: string;
  deskRelay: string;
  deskRelayWss: string;
};

/** The phone bar's buttons, in its order: the action sent, the catalogue key of its label and its icon. */
export const deskPhoneActions = [
  { action: 1, key: 'desk.actBack', icon: 'caretLeft' },
  { action: 2, key: 'desk.actHome', icon: 'homeButton' },
  { action: 3, key: 'desk.actRecents', icon: 'recents' },
  { action: 4, key: 'desk.actNotifications', icon: 'caretDown' },
  { action: 5, key: 'desk.actPrevScreen', icon: 'previous' },
  { action: 6, key: 'desk.actNextScreen', icon: 'play' },
] as const;

export interface DeskPaneTexts {
  unsupported: string;
  noRoom: string;
  noArea: string;
  connectFailed: string;
  /** The sentence for a session that ended: a desk_list `ended` key, or one of SESSION_END_PANE's. */
  ended(reason: string): string;
}

/**
 * The ends the pane itself decides on, beside the viewer's own (desk_list's `ended`):
 * the viewer went; the wait for the first picture ran out while the stream brought
 * picture data; nothing came from the other side before the first picture.
 */
export const SESSION_END_PANE = { viewerGone: 'viewerGone', noFirstPicture: 'noFirstPicture', nothingCame: 'nothingCame' } as const;

export interface DeskView {
  status: DeskStatus;
  frame: FrameState;
  error: string;
  /** A ticket re-issue is under way. */
  reissuing: boolean;
  /** The device security password field is shown. */
  gate: boolean;
  password: string;
  /** The viewer says the picture comes over plain TCP: not encrypted. */
  unencrypted: boolean;
  /** The first typed character the viewer could not send, said once a session; '' for none. */
  unsendableKey: string;
  /** The viewer says the picture shown stands still: its stream stopped. */
  interrupted: boolean;
}

export interface DeskPaneDeps {
  api: DeskPaneApi;
  target(): DeskTarget;
  /** The pane's rectangle in the main window's physical pixels, or null without a display area. */
  measure(): Rect | null;
  texts(): DeskPaneTexts;
  onChange(view: DeskView): void;
  /** The signed-in account's session id, or null. */
  sessionId(): string | null;
  updateTab(fields: DeskSessionFields): void;
  active: boolean;
}

export const BOUNDS_DEBOUNCE_MS = 80;
export const RESEND_MS = [120, 400];
export const POLL_MS = 2000;
/** The wait for the first picture; after it the tab says so and offers to connect again. */
export const FIRST_PICTURE_LIMIT_MS = 30_000;

const ignore = () => undefined;
const obj = (value: unknown): Record<string, unknown> => (value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {});
const str = (value: unknown): string => (typeof value === 'string' ? value : '');
const same = (a: Rect | null, b: Rect | null) =>
  a !== null && b !== null && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;

/** The trimmed parts of a session: a changed fingerprint while connected reopens. */
export function sessionFingerprint(t: DeskTarget): string {
  return [t.deviceId, t.room, t.relay, t.token, String(t.quality ?? 0)].join('\u0000');
}

export interface DeskPaneSession {
  readonly view: DeskView;
  /** The fingerprint of the session the last open went ahead with; null before. */
  readonly openedFingerprint: string | null;
  open(): Promise<void>;
  /** The card's button: asks the service for a new session and opens it (signed out: the stored room). */
  reconnect(): Promise<void>;
  /** Fetches a fresh ticket and room for the tab (with the typed password, if any); true when the tab has them. */
  reissue(): Promise<boolean>;
  setPassword(text: string): void;
  phoneAction(action: number): void;
  disconnect(): void;
  setActive(active: boolean): void;
  setFullscreen(on: boolean): void;
  requestBounds(): void;
  /** Forced re-sends after a layout change (status connected, fullscreen, sidebar). */
  layoutChanged(): void;
  sendHoles(holes: Rect[]): void;
  pollOnce(): Promise<void>;
  dispose(): void;
}

/** A pane before its first session. */
export const idleDeskView = (): DeskView => ({
  status: 'idle',
  frame: 'none',
  error: '',
  reissuing: false,
  gate: false,
  password: '',
  unencrypted: false,
  unsendableKey: '',
  interrupted: false,
});

export function createDeskPaneSession(deps: DeskPaneDeps): DeskPaneSession {
  const view = idleDeskView();
  let generation = 0;
  let active = deps.active;
  let fullscreen = false;
  let lastBounds: Rect | null = null;
  let boundsTimer: ReturnType<typeof setTimeout> | null = null;
  let resendTimers: ReturnType<typeof setTimeout>[] = [];
  let pollTimer: ReturnType<typeof setInterval> | null = null;
  let opened: { deviceId: string; room: string } | null = null;
  let openedFingerprint: string | null = null;
  let waitingSince = 0;
  // Picture data has come in the current wait for the first picture.
  let pictureData = false;
  // The page's overlays over the pane, as the hole tracker last reported them.
  let overlayHoles: Rect[] = [];
  let disposed = false;

  const publish = () => deps.onChange({ ...view });
  const setStatus = (status: DeskStatus, error = view.error) => {
    view.status = status;
    view.error = error;
    if (status !== 'connected') {
      view.frame = 'none';
      view.unencrypted = false;
      view.unsendableKey = '';
      view.interrupted = false;
    }
    publish();
    if (status === 'connected') startPolling();
    else stopPolling();
  };
  const key = () => opened ?? { deviceId: deps.target().deviceId.trim(), room: deps.target().room.trim() };

  // A hidden tab keeps its layout: its viewer is placed only while its tab is shown.
  const sendBounds = (forced: boolean) => {
    const { deviceId, room } = key();
    const rect = deps.measure();
    if (!deviceId || !room || !rect || view.status !== 'connected' || !active) return;
    if (!forced && same(rect, lastBounds)) return;
    lastBounds = rect;
    deps.api.deskSetBounds(deviceId, room, rect.x, rect.y, rect.w, rect.h).catch(ignore);
  };
  const resend = () => {
    resendTimers.forEach(clearTimeout);
    resendTimers = RESEND_MS.map((ms) => setTimeout(() => sendBounds(true), ms));
  };

  const stopPolling = () => {
    if (pollTimer !== null) clearInterval(pollTimer);
    pollTimer = null;
  };
  const startPolling = () => {
    if (pollTimer !== null) return;
    if (view.frame === 'none') {
      view.frame = 'waiting';
      waitingSince = Date.now();
      pictureData = false;
      publish();
    }
    pollTimer = setInterval(() => void session.pollOnce(), POLL_MS);
  };

  // The session is over: its viewer goes (it would cover the card), the card says why.
  const ended = (reason: string) => {
    const { deviceId, room } = key();
    if (deviceId && room) deps.api.deskClose(deviceId, room).catch(ignore);
    opened = null;
    setStatus('disconnected', deps.texts().ended(reason));
  };

  // Until the first picture the viewer window is cut away whole, whatever lies over
  // the pane, so the card under it shows; then the page's overlays are its holes.
  const applyHoles = () => {
    const { deviceId, room } = key();
    if (!deviceId || !room) return;
    const bounds = lastBounds ?? deps.measure() ?? { x: 0, y: 0, w: 0, h: 0 };
    const holes = view.frame === 'live' ? overlayHoles : [bounds];
    deps.api.deskSetHoles(deviceId, room, bounds, holes.map(({ x, y, w, h }) => [x, y, w, h])).catch(ignore);
  };

  // A stream that stayed silent before any picture showed: nothing came from the other side.
  const endOf = (reason: string, shown: boolean) =>
    view.frame === 'waiting' && !shown && reason === 'noPicture' ? SESSION_END_PANE.nothingCame : reason;

  // Shows and hides go out one after another: a quick switch away and back
  // must not end with the two crossing.
  let visibility: Promise<CommandResults['desk_set_visible'] | void> = Promise.resolve();
  const setVisible = (deviceId: string, room: string, visible: boolean): Promise<CommandResults['desk_set_visible']> => {
    const sent = visibility.then(() => deps.api.deskSetVisible(deviceId, room, visible));
    visibility = sent.catch(ignore);
    return sent;
  };

  // The native side's word on whether a viewer can be embedded here.
  const supported = async () => obj(await deps.api.deskSupported().catch(() => null)).supported === true;

  const session: DeskPaneSession = {
    get view() {
      return { ...view };
    },
    get openedFingerprint() {
      return openedFingerprint;
    },
    async open() {
      const mine = ++generation;
      const texts = deps.texts();
      const canEmbed = await supported();
      if (mine !== generation || disposed) return;
      if (!canEmbed) return setStatus('error', texts.unsupported);
      const t = deps.target();
      const target = { ...t, deviceId: t.deviceId.trim(), room: t.room.trim(), relay: t.relay.trim() };
      if (!target.deviceId || !target.room || !target.relay) return setStatus('error', texts.noRoom);
      const rect = deps.measure();
      if (!rect) return setStatus('error', texts.noArea);
      openedFingerprint = sessionFingerprint(t);
      setStatus('connecting', '');
      const args: CommandArguments['desk_open_control'] = {
        deviceId: target.deviceId,
        room: target.room,
        relay: target.relay,
        relayWss: target.relayWss.trim(),
        token: target.token.trim(),
        title: target.title || 'Zembrik桌面',
        embed: rect,
      };
      if (target.quality !== undefined) args.quality = target.quality;
      if (target.qcap !== undefined) args.qcap = target.qcap;
      try {
        await deps.api.deskOpenControl(args);
        if (mine !== generation || disposed) return;
        opened = { deviceId: target.deviceId, room: target.room };
        lastBounds = rect;
        setStatus('connected', '');
        if (!active) setVisible(target.deviceId, target.room, false).catch(ignore);
        if (fullscreen) deps.api.deskSetFullscreen(target.deviceId, target.room, true).catch(ignore);
        resend();
      } catch (error) {
        if (mine !== generation || disposed) return;
        setStatus('error', errorText(error) || texts.connectFailed);
      }
    },
    async reconnect() {
      if (view.reissuing) return;
      // Where no viewer can be shown, no device is asked to host: the open says why.
      if (!(await supported())) return session.open();
      if (disposed) return;
      // A room and ticket once used are spent with their session: ask for a new one,
      // as the devices panel's Connect does. Signed out, the stored room is all there is.
      if (!deps.sessionId() || !deps.target().deviceId.trim()) return session.open();
      if (await session.reissue()) await session.open();
    },
    async reissue() {
      const sid = deps.sessionId();
      const deviceId = deps.target().deviceId.trim();
      if (!sid || !deviceId) return false;
      const password = view.password;
      view.reissuing = true;
      publish();
      try {
        const auth = obj(await deps.api.devicesAuthorize(sid, deviceId, password, null, { authMode: password ? 'password' : 'owner' }));
        const ticket = str(auth.ticket);
        if (!ticket || disposed) return false;
        const answer = obj(await deps.api.devicesDeskSession(sid, ticket, deviceId, false));
        const room = str(answer.room);
        const token = str(answer.ticket);
        if (!room || !token || disposed) return false;
        deps.updateTab({ deskRoom: room, deskToken: token, deskRelay: str(answer.relay), deskRelayWss: str(answer.relay_wss) });
        view.gate = false;
        view.password = '';
        return true;
      } catch {
        view.gate = true;
        return false;
      } finally {
        view.reissuing = false;
        if (!disposed) publish();
      }
    },
    setPassword(text) {
      view.password = text;
      publish();
    },
    phoneAction(action) {
      const { deviceId, room } = key();
      if (!deviceId || !room) return;
      deps.api.deskSystemAction(deviceId, room, action).catch(ignore);
      deps.api.deskFocus(deviceId, room).catch(ignore);
    },
    disconnect() {
      ++generation;
      const { deviceId, room } = key();
      if (deviceId && room) deps.api.deskClose(deviceId, room).catch(ignore);
      opened = null;
      setStatus('disconnected');
    },
    setActive(next) {
      if (next === active) return;
      active = next;
      if (view.status !== 'connected') return;
      const { deviceId, room } = key();
      setVisible(deviceId, room, next)
        .then(() => {
          if (disposed || !next || !active || view.status !== 'connected') return;
          sendBounds(true);
          deps.api.deskFocus(deviceId, room).catch(ignore);
        })
        .catch(ignore);
    },
    setFullscreen(on) {
      fullscreen = on;
      if (view.status !== 'connected') return;
      const { deviceId, room } = key();
      deps.api.deskSetFullscreen(deviceId, room, on).catch(ignore);
      resend();
    },
    requestBounds() {
      if (boundsTimer !== null) return;
      boundsTimer = setTimeout(() => {
        boundsTimer = null;
        sendBounds(false);
      }, BOUNDS_DEBOUNCE_MS);
    },
    layoutChanged() {
      if (view.status === 'connected') resend();
    },
    sendHoles(holes) {
      overlayHoles = holes;
      applyHoles();
    },
    async pollOnce() {
      if (view.status !== 'connected') return;
      const mine = generation;
      const { room } = key();
      let list: ViewerListEntry[];
      try {
        list = await deps.api.deskList();
      } catch {
        return;
      }
      if (mine !== generation || disposed || view.status !== 'connected') return;
      const entry = Array.isArray(list) ? list.find((item) => item?.room === room) : undefined;
      // A viewer that has gone ends the session, before or after its first picture.
      if (!entry || entry.alive !== true) return ended(SESSION_END_PANE.viewerGone);
      if (typeof entry.ended === 'string' && entry.ended) return ended(endOf(entry.ended, entry.firstPresent === true));
      if (entry.pictureData === true) pictureData = true;
      if (entry.unencrypted === true && !view.unencrypted) {
        view.unencrypted = true;
        publish();
      }
      const unsendable = str(entry.unsendableKey);
      if (unsendable && !view.unsendableKey) {
        view.unsendableKey = unsendable;
        publish();
      }
      if ((entry.interrupted === true) !== view.interrupted) {
        view.interrupted = entry.interrupted === true;
        publish();
      }
      if (entry.firstPresent === true && view.frame === 'waiting') {
        view.frame = 'live';
        publish();
        applyHoles();
      } else if (view.frame === 'waiting' && Date.now() - waitingSince >= FIRST_PICTURE_LIMIT_MS) {
        ended(pictureData ? SESSION_END_PANE.noFirstPicture : SESSION_END_PANE.nothingCame);
      }
    },
    dispose() {
      disposed = true;
      ++generation;
      if (boundsTimer !== null) clearTimeout(boundsTimer);
      resendTimers.forEach(clearTimeout);
      stopPolling();
      const { deviceId, room } = key();
      if (deviceId && room) {
        setVisible(deviceId, room, false).catch(ignore);
        deps.api.deskClose(deviceId, room).catch(ignore);
      }
    },
  };
  return session;
}
