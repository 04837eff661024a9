// What an RDP tab's settings say about its target: the label shown for it, the
// loopback test and the signature that tells a settings change worth a reconnect.
import type { TabConfig } from '../../../model/types';

export const DEFAULT_RDP_PORT = 3389;

const portOf = (tab: TabConfig) => tab.rdpPort || DEFAULT_RDP_PORT;

/** "host:port", an IPv6 host in square brackets; empty without a host. */
export function rdpHostLabel(tab: TabConfig): string {
  const host = (tab.rdpHost ?? '').trim();
  if (!host) return '';
  const shown = host.includes(':') && !host.startsWith('[') ? `[${host}]` : host;
  return `${shown}:${portOf(tab)}`;
}

/** What the fullscreen toolbar names: an RDP tab's host, a desk tab's device (or the tab when it has none). */
export function fullscreenLabel(tab: TabConfig): string {
  if (tab.shellType !== 'desk') return rdpHostLabel(tab);
  return (tab.deskDeviceId ?? '').trim() || tab.id;
}

const LOOPBACK_V4 = /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;

export function isLoopbackHost(host: string): boolean {
  const bare = host.trim().toLowerCase().replace(/^\[(.*)\]$/, '$1');
  return bare === 'localhost' || bare === '::1' || LOOPBACK_V4.test(bare);
}

/** The connection settings a session was started with; a change means reconnect. */
export function settingsSignature(tab: TabConfig): string {
  return [
    (tab.rdpHost ?? '').trim(),
    String(portOf(tab)),
    (tab.rdpDomain ?? '').trim(),
    (tab.rdpUser ?? '').trim(),
    tab.rdpPassword ?? '',
    tab.rdpResolution || 'window',
  ].join('\0');
}
