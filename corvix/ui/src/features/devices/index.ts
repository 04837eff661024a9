// The devices of the account: the devices store and its error table, the
// device preferences, the sidebar, the device panel and the assistance dialogs.
export { DevicesArea } from './views/DevicesArea';
export { devicesStore, useDevices } from './store/sharedDevices';
export { deviceNotice, deviceErrorKeyTable } from './logic/deviceErrors';
export { bindTabTunnel, closeTabTunnel } from './store/devicesStore';
// The end-to-end desk run of the desktop window loads on demand only.
export const loadDeskHarness = () => import('./harness/deskFromQuery');
