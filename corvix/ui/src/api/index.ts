// The page's one connection to the native side, made while the script loads.
import { createCorvixApi } from './corvixApi';
import { connectHost } from './host';

export { COMMAND_NAMES } from './commandNames';
export { EVENT_NAMES } from './eventNames';
export { errorText } from './errorText';
export type { CorvixApi } from './corvixApi';

export const corvix = createCorvixApi(connectHost(window));

