import { newTabId } from './ids';
import { defaultShellType, shellTypeDisplayName } from './shellTypes';
import type { ShellType, TabConfig } from './types';

/** The record of a new tab; members not listed here stay unset. */
export function newTabRecord(shellType: ShellType = defaultShellType): TabConfig {
  return {
    id: newTabId(),
    name: shellTypeDisplayName(shellType),
    shellType,
    cwd: '',
    neverClose: false,
    wslDistro: '',
    sshHost: '',
    sshPort: 22,
    sshUser: '',
    sshPassword: '',
    sshAuthMethod: 'password',
    sshPrivateKeyPath: '',
    sshPassphrase: '',
    ftpHost: '',
    ftpPort: 21,
    ftpUser: '',
    ftpPassword: '',
    ftpPassive: true,
    ftpEncoding: 'utf-8',
    ftpRemotePath: '/',
    ftpLocalPath: '',
    rdpHost: '',
    rdpPort: 3389,
    rdpResolution: 'window',
    rdpDomain: '',
    rdpUser: '',
    rdpPassword: '',
    rdpDeviceId: '',
    deskRoom: '',
    deskRelay: '',
    deskRelayWss: '',
    deskToken: '',
    deskDeviceId: '',
  };
}
