// The end-to-end desk run of the desktop window (e2e=desk): once the workspace
// has loaded, opens and shows a desk tab for the room on the loopback relay
// that the query names, as the devices area does for a device session, and
// tells the program's log every state of the tab's pane ("desk-e2e: pane
// STATUS FRAME"), the sentence of every session end ("desk-e2e: ended
// TEXT") and what the pane and the tab's name say of a picture that is not
// encrypted ("desk-e2e: not encrypted: NOTICE | MARK", then "...: no longer
// said"), and the pane's mark on a picture whose stream stopped ("desk-e2e:
// interrupted: MARK", then "...: no longer said"); with reconnect=N it presses the card's Reconnect after each of the
// first N ends ("desk-e2e: pressed Reconnect").
//
//   ?e2e=desk&port=RELAY_WEBSOCKET_PORT&room=ROOM&ticket=TICKET[&reconnect=N]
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

function reportPaneStates(reconnects: number): void {
  let said = '';
  let plainSaid = '';
  let interruptedSaid = '';
  let pressed = 0;
  const report = () => {
    const pane = document.querySelector<HTMLElement>('.desk-pane');
    const notice = pane?.querySelector('.desk-plain-notice')?.textContent;
    const mark = document.querySelector('.tab-item.active .desk-plain-mark')?.textContent;
    const plain = notice && mark ? `${notice} | ${mark}` : '';
    if (plain !== plainSaid) {
      plainSaid = plain;
      corvix.appLog('info', `${NAME}: not encrypted: ${plain || 'no longer said'}`);
    }
    const interrupted = pane?.querySelector('.desk-interrupted-notice')?.textContent ?? '';
    if (interrupted !== interruptedSaid) {
      interruptedSaid = interrupted;
      corvix.appLog('info', `${NAME}: interrupted: ${interrupted || 'no longer said'}`);
    }
    const now = pane ? `${pane.dataset.deskStatus ?? ''} ${pane.dataset.deskFrame ?? ''}` : '';
    if (!now || now === said) return;
    said = now;
    corvix.appLog('info', `${NAME}: pane ${now}`);
    const reason = pane?.querySelector('.desk-end-reason')?.textContent;
    if (!reason) return;
    corvix.appLog('info', `${NAME}: ended ${reason}`);
    const again = pane?.querySelector<HTMLButtonElement>('.rdp-retry-btn');
    if (!again || pressed >= reconnects) return;
    pressed += 1;
    corvix.appLog('info', `${NAME}: pressed Reconnect`);
    again.click();
  };
  new MutationObserver(report).observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['data-desk-status', 'data-desk-frame'],
  });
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
  whenLoaded(() => {
    const store = workspaceStore.getState() as unknown as DeskTabStore;
    const session = {
      deviceId: `${NAME}-device`,
      name: `${NAME} ${room}`,
      room,
      relay: `127.0.0.1:${port}`,
      relayWss: '',
      token: query.get('ticket') ?? '',
      qcap: 0,
    };
    const tabId = openDeskTab(store, session, 'Recent connections');
    activateTab(tabId);
    corvix.appLog('info', `${NAME}: opened tab ${tabId}`);
  });
}
