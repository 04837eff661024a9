// The devices of the account: the devices store and its error table, the
// device preferences, the sidebar, the device panel and the assistance dialogs.
export { DevicesArea } from './views/DevicesArea';
export { devicesStore, deviceViewStore, openOwnDeviceView, useDevices } from './store/sharedDevices';
export { deviceNotice, deviceErrorKeyTable } from './logic/deviceErrors';
export { bindTabTunnel, closeTabTunnel } from './store/devicesStore';
export { openDeskTab, type DeskTabStore } from './logic/deskTabs';
