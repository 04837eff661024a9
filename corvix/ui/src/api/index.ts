// The page's one connection to the native side, made while the script loads.
import { createCorvixApi } from './corvixApi';
import { connectHost } from './host';
import type { PathChooser } from './windowFacilities';

export { COMMAND_NAMES } from './commandNames';
export { EVENT_NAMES } from './eventNames';
export { errorText, wholeErrorText } from './errorText';
export type { CorvixApi } from './corvixApi';
export type {
  ExtraWindowOptions,
  FileFilter,
  PathChooser,
  PathDialogKind,
  PathDialogOptions,
  WindowFacilities,
  WindowGeometry,
} from './windowFacilities';

let inPageChooser: PathChooser | null = null;

/** The shell hands the browser host its in-page chooser here (null when it unmounts). */
export function provideInPageChooser(chooser: PathChooser | null): void {
  inPageChooser = chooser;
}

const host = connectHost(window, () => inPageChooser);
export const corvix = createCorvixApi(host);
/** The window's own facilities: window controls, extra windows, links. */
export const windowFacilities = host.facilities;

