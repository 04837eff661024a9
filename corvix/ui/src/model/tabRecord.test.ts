import { describe, expect, it } from 'vitest';
import { newTabRecord } from './tabRecord';

describe('new tab record', () => {
  it('holds exactly the new-tab members, in order, and no others', () => {
    const tab = newTabRecord('powershell');
    expect(Object.keys(tab)).toEqual([
      'id', 'name', 'shellType', 'cwd', 'neverClose', 'wslDistro', 'sshHost', 'sshPort', 'sshUser', 'sshPassword',
      'sshAuthMethod', 'sshPrivateKeyPath', 'sshPassphrase', 'ftpHost', 'ftpPort', 'ftpUser', 'ftpPassword',
      'ftpPassive', 'ftpEncoding', 'ftpRemotePath', 'ftpLocalPath', 'rdpHost', 'rdpPort', 'rdpResolution',
      'rdpDomain', 'rdpUser', 'rdpPassword', 'rdpDeviceId', 'deskRoom', 'deskRelay', 'deskRelayWss', 'deskToken',
      'deskDeviceId',
    ]);
    expect(tab).toMatchObject({
      name: 'PowerShell',
      shellType: 'powershell',
      sshPort: 22,
      ftpPort: 21,
      rdpPort: 3389,
      ftpPassive: true,
      sshAuthMethod: 'password',
      ftpEncoding: 'utf-8',
      ftpRemotePath: '/',
      rdpResolution: 'window',
    });
  });

  it('uses the platform default kind, bash on Linux', () => {
    // The test engine reports a Linux user agent.
    expect(navigator.userAgent).toMatch(/linux/i);
    expect(newTabRecord()).toMatchObject({ shellType: 'bash', name: 'bash' });
  });
});
