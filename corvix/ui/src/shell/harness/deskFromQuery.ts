// The end-to-end desk run of the desktop window (e2e=desk): once the workspace
// has loaded, opens and shows a desk tab for the room on the loopback relay
// that the query names, as the devices area does for a device session, and
// tells the program's log every state of the tab's pane ("desk-e2e: pane
// STATUS FRAME").
//
//   ?e2e=desk&port=RELAY_WEBSOCKET_PORT&room=ROOM&ticket=TICKET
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

function reportPaneStates(): void {
  let said = '';
  const report = () => {
    const pane = document.querySelector<HTMLElement>('.desk-pane');
    const now = pane ? `${pane.dataset.deskStatus ?? ''} ${pane.dataset.deskFrame ?? ''}` : '';
    if (!now || now === said) return;
    said = now;
    corvix.appLog('info', `${NAME}: pane ${now}`);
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
  reportPaneStates();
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
