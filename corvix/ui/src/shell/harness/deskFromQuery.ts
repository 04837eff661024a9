// The end-to-end desk run of the desktop window (e2e=desk): once the workspace
// has loaded, opens and shows a desk tab for the room on the loopback relay
// that the query names, as the devices area does for a device session, and
// tells the program's log every state of the tab's pane ("desk-e2e: pane
// STATUS FRAME"), the card's sentence while it waits for the first picture
// ("desk-e2e: waiting says TEXT"), the sentence of every session end
// ("desk-e2e: ended TEXT") and what the pane and the tab's name say of a picture that is not
// encrypted ("desk-e2e: not encrypted: NOTICE | MARK", then "...: no longer
// said"), the notice of a typed character it could not send ("desk-e2e:
// key notice: TEXT") and the pane's mark on a picture whose stream stopped
// ("desk-e2e: interrupted: MARK", then "...: no longer said"); with
// reconnect=N it presses the card's Reconnect after each of the first N ends
// ("desk-e2e: pressed Reconnect"). With room2, once the first pane is live it
// opens a second desk tab, for a second device, whose pane's states are told
// as "desk-e2e: pane#2 STATUS FRAME", and tells where the shown pane and the
// desk tabs' items and close buttons lie, in the window's pixels ("desk-e2e:
// places pane X,Y tab1 X,Y close1 X,Y tab2 X,Y close2 X,Y", a tab that is
// gone left out).
//
//   ?e2e=desk&port=RELAY_WEBSOCKET_PORT&room=ROOM&ticket=TICKET[&reconnect=N][&room2=ROOM&ticket2=TICKET]
import { corvix } from '../../api';
import { openDeskTab, type DeskTabStore } from '../../features/devices';
import { workspaceStore } from '../../features/workspace';
import { activateTab } from '../store/tabActions';

const NAME = 'desk-e2e';

function whenLoaded(open: () => void): void {
  if (workspaceStore.getState().storeLoaded) return open();
  const stop = workspaceStore.subscribe((state) => {
    if (!state.storeLoaded) return;
    stop();
    open();
  });
}

// The harness's desk tabs, in the order it opened them, and the label of each pane's lines.
const opened: string[] = [];
const paneLabel = (nth: number) => (nth === 0 ? 'pane' : `pane#${nth + 1}`);

/** The pane of a desk tab: the panes stand in the order of the desk tabs. */
function paneOf(tabId: string): HTMLElement | null {
  const desks = workspaceStore.getState().tabs.filter((tab) => tab.shellType === 'desk');
  const at = desks.findIndex((tab) => tab.id === tabId);
  return at < 0 ? null : (document.querySelectorAll<HTMLElement>('.desk-pane')[at] ?? null);
}

function reportPaneStates(reconnects: number): void {
  const said = new Map<string, string>();
  let plainSaid = '';
  let keySaid = '';
  let interruptedSaid = '';
  let pressed = 0;
  const reportPane = (pane: HTMLElement | null, label: string) => {
    const now = pane ? `${pane.dataset.deskStatus ?? ''} ${pane.dataset.deskFrame ?? ''}` : '';
    if (!now || now === said.get(label)) return;
    said.set(label, now);
    corvix.appLog('info', `${NAME}: ${label} ${now}`);
    const waiting = pane?.querySelector('.desk-wait-hint')?.textContent;
    if (waiting && label === paneLabel(0)) corvix.appLog('info', `${NAME}: waiting says ${waiting}`);
    const reason = pane?.querySelector('.desk-end-reason')?.textContent;
    if (!reason) return;
    corvix.appLog('info', `${NAME}: ended ${reason}`);
    const again = pane?.querySelector<HTMLButtonElement>('.rdp-retry-btn');
    if (!again || pressed >= reconnects) return;
    pressed += 1;
    corvix.appLog('info', `${NAME}: pressed Reconnect`);
    again.click();
  };
  const report = () => {
    const first = opened.length > 0 ? paneOf(opened[0]) : document.querySelector<HTMLElement>('.desk-pane');
    const notice = first?.querySelector('.desk-plain-notice')?.textContent;
    const mark = document.querySelector('.tab-item.active .desk-plain-mark')?.textContent;
    const plain = notice && mark ? `${notice} | ${mark}` : '';
    if (plain !== plainSaid) {
      plainSaid = plain;
      corvix.appLog('info', `${NAME}: not encrypted: ${plain || 'no longer said'}`);
    }
    const key = first?.querySelector('.desk-key-notice')?.textContent ?? '';
    if (key !== keySaid) {
      keySaid = key;
      if (key) corvix.appLog('info', `${NAME}: key notice: ${key}`);
    }
    const interrupted = first?.querySelector('.desk-interrupted-notice')?.textContent ?? '';
    if (interrupted !== interruptedSaid) {
      interruptedSaid = interrupted;
      corvix.appLog('info', `${NAME}: interrupted: ${interrupted || 'no longer said'}`);
    }
    reportPane(first, paneLabel(0));
    opened.slice(1).forEach((tabId, nth) => reportPane(paneOf(tabId), paneLabel(nth + 1)));
  };
  new MutationObserver(report).observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['data-desk-status', 'data-desk-frame'],
  });
}

/** Tells where the shown pane and the desk tabs' items and close buttons lie, whenever that changes. */
function reportPlaces(): void {
  let said = '';
  const point = (element: Element | null | undefined, corner = false) => {
    if (!element) return null;
    const r = element.getBoundingClientRect();
    const scale = window.devicePixelRatio || 1;
    const x = corner ? r.left : r.left + r.width / 2;
    const y = corner ? r.top : r.top + r.height / 2;
    return `${Math.round(x * scale)},${Math.round(y * scale)}`;
  };
  setInterval(() => {
    const parts = [`pane ${point(document.querySelector('.tab-slot:not([hidden]) .desk-pane'), true) ?? '-'}`];
    opened.forEach((tabId, nth) => {
      const item = document.querySelector(`.tab-item[data-tab-id="${CSS.escape(tabId)}"]`);
      if (!item) return;
      parts.push(`tab${nth + 1} ${point(item.querySelector('.tab-name'))} close${nth + 1} ${point(item.querySelector('.tab-close'))}`);
    });
    const now = parts.join(' ');
    if (now === said) return;
    said = now;
    corvix.appLog('info', `${NAME}: places ${now}`);
  }, 250);
}

function openTab(deviceId: string, room: string, port: number, ticket: string): void {
  const store = workspaceStore.getState() as unknown as DeskTabStore;
  const session = { deviceId, name: `${NAME} ${room}`, room, relay: `127.0.0.1:${port}`, relayWss: '', token: ticket, qcap: 0 };
  const tabId = openDeskTab(store, session, 'Recent connections');
  opened.push(tabId);
  activateTab(tabId);
  corvix.appLog('info', `${NAME}: opened tab ${tabId}`);
}

/** Opens the second tab once the first pane is live. */
function openSecondWhenLive(open: () => void): void {
  const watch = new MutationObserver(() => {
    if (opened.length !== 1 || paneOf(opened[0])?.dataset.deskFrame !== 'live') return;
    watch.disconnect();
    open();
  });
  watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-desk-frame'] });
}

export function openDeskFromQuery(query: URLSearchParams): void {
  const port = Number(query.get('port'));
  const room = query.get('room') ?? '';
  if (!Number.isInteger(port) || port < 1 || port > 65535 || !room) {
    corvix.appLog('error', `${NAME}: failed: the query needs port and room`);
    return;
  }
  const reconnects = Number(query.get('reconnect') ?? 0);
  reportPaneStates(Number.isInteger(reconnects) && reconnects > 0 ? reconnects : 0);
  const room2 = query.get('room2') ?? '';
  whenLoaded(() => {
    openTab(`${NAME}-device`, room, port, query.get('ticket') ?? '');
    if (!room2) return;
    reportPlaces();
    openSecondWhenLive(() => openTab(`${NAME}-device-2`, room2, port, query.get('ticket2') ?? ''));
  });
}
