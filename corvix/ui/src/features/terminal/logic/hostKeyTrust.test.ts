import { describe, expect, it } from 'vitest';
import { hostKeyError, rejectedAddress, trustedKeyPatch } from './hostKeyTrust';
import { startFailureText } from './hostKeyTexts';
import { CATALOGUES } from '../../../i18n/catalogues';
import { createTranslate } from '../../../i18n/translate';
import { promptKeyAction, readAuthPrompt } from './authPrompt';

describe('host-key rejections', () => {
  it.each([
    ['SSH_HOST_KEY_UNTRUSTED:SHA256:abc+/=:target host', { fingerprint: 'SHA256:abc+/=', changed: false, expected: null, jumpHost: false, hop: null }],
    ['SSH_HOST_KEY_CHANGED:SHA256:xyz:jump host bastion', { fingerprint: 'SHA256:xyz', changed: true, expected: null, jumpHost: true, hop: null }],
    ['SSH_HOST_KEY_CHANGED:SHA256:new:target host:SHA256:old', { fingerprint: 'SHA256:new', changed: true, expected: 'SHA256:old', jumpHost: false, hop: null }],
    ['SSH_HOST_KEY_CHANGED:SHA256:new:jump host #2 ([::1]:2222):SHA256:old', { fingerprint: 'SHA256:new', changed: true, expected: 'SHA256:old', jumpHost: true, hop: 2 }],
    ['SSH_HOST_KEY_UNTRUSTED:SHA256:k:jump host #3 (h:22)', { fingerprint: 'SHA256:k', changed: false, expected: null, jumpHost: true, hop: 3 }],
    // An untrusted key contradicts nothing, whatever its label ends with.
    ['SSH_HOST_KEY_UNTRUSTED:SHA256:k:target host:SHA256:x', { fingerprint: 'SHA256:k', changed: false, expected: null, jumpHost: false, hop: null }],
    ['SSH_HOST_KEY_UNTRUSTED:MD5:aa:target', null],
    ['SSH_HOST_KEY_UNTRUSTED:SHA256::target host', null],
    ['SSH auth failed', null],
  ])('%j', (message, result) => {
    expect(hostKeyError(message)).toEqual(result);
  });
});

describe('the server of a rejected key', () => {
  const tab = { sshHost: 'server.lan', sshPort: 2222 };
  it.each([
    ['the target from the tab', 'SSH_HOST_KEY_UNTRUSTED:SHA256:k:target host', tab, 'server.lan:2222'],
    ['the target on the default port', 'SSH_HOST_KEY_CHANGED:SHA256:k:target host:SHA256:o', { sshHost: 'h' }, 'h:22'],
    ['an IPv6 target', 'SSH_HOST_KEY_UNTRUSTED:SHA256:k:target host', { sshHost: '::1', sshPort: 22 }, '[::1]:22'],
    ['a hop from its label', 'SSH_HOST_KEY_UNTRUSTED:SHA256:k:jump host #2 (bastion:2200)', tab, 'bastion:2200'],
    ['a changed hop', 'SSH_HOST_KEY_CHANGED:SHA256:k:jump host #1 ([::1]:22):SHA256:o', tab, '[::1]:22'],
    ['an unnumbered hop', 'SSH_HOST_KEY_UNTRUSTED:SHA256:k:jump host', tab, null],
  ])('%s', (_name, message, fields, address) => {
    expect(rejectedAddress(fields, message)).toBe(address);
  });

  it.each(['en-US', 'zh-CN'] as const)('a refused key reads as a sentence without the code in %s', (locale) => {
    const t = createTranslate(CATALOGUES, locale);
    const ssh = { shellType: 'ssh' as const, ...tab };
    for (const message of ['SSH_HOST_KEY_UNTRUSTED:SHA256:abc:target host', 'SSH_HOST_KEY_CHANGED:SHA256:abc:jump host #1 (b:22):SHA256:old']) {
      const text = startFailureText(t, ssh, message);
      expect(text).not.toMatch(/SSH_HOST_KEY/);
      expect(text).toContain('SHA256:abc');
      expect(text).toContain(message.includes('jump') ? 'b:22' : 'server.lan:2222');
    }
    expect(startFailureText(t, ssh, 'SSH auth failed')).toBe('SSH auth failed');
  });
});

describe('trusting a host key', () => {
  const hop = (n: number | null) => ({ fingerprint: 'SHA256:N', changed: false, expected: null, jumpHost: true, hop: n });
  it.each([
    ['the target', { sshJumpHost: 'a,b' }, { ...hop(null), jumpHost: false }, { sshHostKeyFingerprint: 'SHA256:N' }],
    ['the one hop', { sshJumpHost: 'a', sshJumpHostKeyFingerprint: 'SHA256:O' }, hop(1), { sshJumpHostKeyFingerprint: 'SHA256:N' }],
    ['an unnumbered hop', { sshJumpHost: 'a,b' }, hop(null), { sshJumpHostKeyFingerprint: 'SHA256:N' }],
    ['hop 2 with nothing saved', { sshJumpHost: 'a, b' }, hop(2), { sshJumpHostKeyFingerprint: ',SHA256:N' }],
    ['hop 2 keeps what one value gave hop 1', { sshJumpHost: 'a,b,c', sshJumpHostKeyFingerprint: 'SHA256:O' }, hop(2), { sshJumpHostKeyFingerprint: 'SHA256:O,SHA256:N,SHA256:O' }],
    ['hop 1 of a list', { sshJumpHost: 'a,b', sshJumpHostKeyFingerprint: ',SHA256:B' }, hop(1), { sshJumpHostKeyFingerprint: 'SHA256:N,SHA256:B' }],
    ['a short list grows', { sshJumpHost: 'a,,b,c', sshJumpHostKeyFingerprint: 'SHA256:A,' }, hop(3), { sshJumpHostKeyFingerprint: 'SHA256:A,,SHA256:N' }],
  ])('%s', (_name, tab, error, patch) => {
    expect(trustedKeyPatch(tab, error)).toEqual(patch);
  });
});

describe('sign-in prompts', () => {
  it('reads the event and refuses what it cannot show', () => {
    expect(readAuthPrompt({ tabId: 't', label: 'target host', name: 'Two factors', instructions: '', prompts: [{ prompt: 'Code: ', echo: true }, { prompt: 'Password: ' }] })).toEqual({
      tabId: 't', label: 'target host', name: 'Two factors', instructions: '',
      prompts: [{ prompt: 'Code: ', echo: true }, { prompt: 'Password: ', echo: false }],
    });
    expect(readAuthPrompt({ tabId: 't', prompts: [] })).toEqual({ tabId: 't', label: '', name: '', instructions: '', prompts: [] });
    expect(readAuthPrompt({ prompts: [] })).toBeNull();
    expect(readAuthPrompt({ tabId: 't', prompts: 'Password' })).toBeNull();
    expect(readAuthPrompt({ tabId: 't', prompts: Array(33).fill({ prompt: 'x', echo: false }) })).toBeNull();
    expect(readAuthPrompt(null)).toBeNull();
  });

  it.each([
    ['Enter', false, 'submit'],
    ['Enter', true, null],
    ['Escape', false, 'cancel'],
    ['a', false, null],
  ] as const)('key %s shift %s → %s', (key, shift, action) => {
    expect(promptKeyAction(key, shift)).toBe(action);
  });
});
