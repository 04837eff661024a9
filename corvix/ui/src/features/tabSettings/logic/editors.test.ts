import { describe, expect, it, vi } from 'vitest';
import { newExpectRule } from './expectRules';
import type { TabConfig } from '../../../model/types';
import { forwardPlaceholders, forwardPort, newForwardRow, replaceRow } from './editorRows';
import { createExpectRulesSync } from './expectRulesSync';

describe('port-forward rows', () => {
  it('a new row has the new-rule values', () => {
    expect(newForwardRow(1700000000000)).toEqual({
      id: 'forward-1700000000000',
      type: 'local',
      localHost: '127.0.0.1',
      localPort: 8080,
      remoteHost: '127.0.0.1',
      remotePort: 80,
      enabled: true,
    });
  });

  it('a typed port without a number, or 0, becomes absent', () => {
    expect([forwardPort(''), forwardPort('0'), forwardPort('x'), forwardPort('22')]).toEqual([undefined, undefined, undefined, 22]);
  });

  it('changing the type keeps the hidden values and renames the placeholders', () => {
    const row = newForwardRow(1);
    const dynamic = replaceRow([row], row.id, { type: 'dynamic' })[0];
    expect(dynamic).toMatchObject({ remoteHost: '127.0.0.1', remotePort: 80 });
    expect(forwardPlaceholders('dynamic').showsRemote).toBe(false);
    expect(forwardPlaceholders('remote')).toEqual({
      localPort: 'settings.sshForwardTargetPort',
      remoteHost: 'settings.sshForwardBindHost',
      remotePort: 'settings.sshForwardBindPort',
      showsRemote: true,
    });
  });
});

describe('auto-response rules', () => {
  it('a new rule has the defaults and an exp- id', () => {
    const rule = newExpectRule();
    expect(rule.id).toMatch(/^exp-[0-9a-z]+-[0-9a-z]{6}$/);
    expect(rule).toMatchObject({ pattern: '', response: '', mode: 'substring', ignoreCase: false, sendEnter: true, once: true, enabled: true, timeoutMs: 0 });
  });

  it('sends each tab list once when first seen and again only when it changes; rdp and desk get none', () => {
    const api = { expectSetRules: vi.fn(async () => null) };
    const sync = createExpectRulesSync(api);
    const rule = newExpectRule({ pattern: 'password:' });
    const tabs: TabConfig[] = [
      { id: 'a', name: 'a', shellType: 'bash' },
      { id: 'r', name: 'r', shellType: 'rdp', expectRules: [rule] },
      { id: 'd', name: 'd', shellType: 'desk' },
    ];
    sync(tabs);
    sync([...tabs]);
    expect(api.expectSetRules.mock.calls).toEqual([['a', []]]);
    sync([{ ...tabs[0], expectRules: [rule] }]);
    sync([{ ...tabs[0], expectRules: [{ ...rule }] }]);
    expect(api.expectSetRules.mock.calls).toEqual([['a', []], ['a', [rule]]]);
    sync([]);
    sync([{ ...tabs[0], expectRules: [rule] }]);
    expect(api.expectSetRules).toHaveBeenCalledTimes(3);
  });
});
