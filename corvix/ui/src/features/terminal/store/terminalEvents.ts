// The page's one terminal event hub, subscribed while the script loads.
import { corvix } from '../../../api';
import { createTerminalHub } from '../logic/terminalHub';

export const terminalHub = createTerminalHub(corvix);
void terminalHub.terminalEventsReady().catch((error) => console.error('[events] terminal events unavailable', error));
