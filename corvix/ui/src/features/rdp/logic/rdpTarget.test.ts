import { describe, expect, it } from 'vitest';
import type { TabConfig } from '../../../model/types';
import { fullscreenLabel, isLoopbackHost, rdpHostLabel, settingsSignature } from './rdpTarget';

const tab = (members: Partial<TabConfig>) => ({ id: 't', name: 'n', shellType: 'rdp', ...members }) as TabConfig;

describe('RDP target', () => {
  it.each([
    [{ rdpHost: ' srv ' }, 'srv:3389'],
    [{ rdpHost: 'srv', rdpPort: 3390 }, 'srv:3390'],
    [{ rdpHost: 'fe80::1', rdpPort: 0 }, '[fe80::1]:3389'],
    [{ rdpHost: '[::1]' }, '[::1]:3389'],
    [{ rdpHost: '  ' }, ''],
  ])('labels %j as %s', (members, label) => {
    expect(rdpHostLabel(tab(members))).toBe(label);
  });

  it.each([
    [{ rdpHost: 'srv' }, 'srv:3389'],
    [{ shellType: 'desk', deskDeviceId: ' dev-1 ' }, 'dev-1'],
    [{ shellType: 'desk', deskDeviceId: '  ' }, 't'],
    [{ shellType: 'desk' }, 't'],
  ])('the fullscreen toolbar names %j %s', (members, label) => {
    expect(fullscreenLabel(tab(members as Partial<TabConfig>))).toBe(label);
  });

  it.each([
    ['localhost', true],
    [' LocalHost ', true],
    ['::1', true],
    ['[::1]', true],
    ['127.0.0.1', true],
    ['127.10.200.3', true],
    ['127.0.0', false],
    ['127.0.0.1000', false],
    ['128.0.0.1', false],
    ['example.com', false],
  ])('%s is loopback: %s', (host, loopback) => {
    expect(isLoopbackHost(host)).toBe(loopback);
  });

  it('the settings signature follows the connection fields only', () => {
    const base = tab({ rdpHost: 'srv', rdpUser: 'ann', rdpPassword: 'pw' });
    const same = settingsSignature(base);
    expect(settingsSignature({ ...base, name: 'renamed', rdpHost: ' srv ', rdpPort: 3389, rdpResolution: 'window' })).toBe(same);
    for (const change of [{ rdpHost: 'other' }, { rdpPort: 3390 }, { rdpDomain: 'd' }, { rdpUser: 'bob' }, { rdpPassword: 'x' }, { rdpResolution: '1920x1080' }])
      expect(settingsSignature({ ...base, ...change }), JSON.stringify(change)).not.toBe(same);
  });
});
