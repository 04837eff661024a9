import { describe, expect, it, vi } from 'vitest';

vi.mock('../../stores/workspaceStore', () => ({ useWorkspace: vi.fn(), workspaceStore: {} }));

const { defaultAliasCopy, withoutAlias } = await import('./CmdAliasesPanel');
const { parsedTimeout, withExpectRules } = await import('./ExpectRulesEditor');
const { normalizeAliasSettings } = await import('../../stores/settingsNormalizers');
const { newExpectRule } = await import('../../stores/expectRules');

describe('CMD aliases panel rules', () => {
  it('deleting a default only disables it and Save keeps it disabled; a custom alias with an empty name goes', () => {
    const draft = defaultAliasCopy();
    draft.aliases = withoutAlias(draft.aliases, 'ls');
    draft.aliases.push({ id: 'custom-1', name: '  ', command: 'dir', enabled: true, description: '' });
    draft.aliases.push({ id: 'custom-2', name: 'x', command: 'echo x', enabled: true, description: '' });
    const saved = normalizeAliasSettings(draft);
    expect(saved.aliases.find((a) => a.id === 'ls')).toMatchObject({ enabled: false, command: 'dir $*' });
    expect(saved.aliases.map((a) => a.id)).not.toContain('custom-1');
    expect(withoutAlias(saved.aliases, 'custom-2').map((a) => a.id)).not.toContain('custom-2');
  });

  it('Reset then Save restores the ten defaults, enabled, with aliases on', () => {
    const saved = normalizeAliasSettings(defaultAliasCopy());
    expect(saved.enabled).toBe(true);
    expect(saved.aliases).toHaveLength(10);
    expect(saved.aliases.every((a) => a.enabled)).toBe(true);
  });
});

describe('expect editor rules', () => {
  it('a new rule is a substring rule sent with Enter, once, enabled, without a time-out', () => {
    expect(newExpectRule()).toMatchObject({ mode: 'substring', sendEnter: true, once: true, enabled: true, timeoutMs: 0 });
    expect(newExpectRule().id).toMatch(/^exp-[0-9a-z]+-[0-9a-z]{0,6}$/);
  });

  it.each([['250', 250], ['', 0], ['abc', 0], ['12ms', 12], ['-5', -5]])('time-out %j reads as %d', (text, value) => {
    expect(parsedTimeout(text)).toBe(value);
  });

  it('saving an empty list leaves the field out', () => {
    const tab = { id: 't', name: 'n', expectRules: [newExpectRule()] };
    expect('expectRules' in withExpectRules(tab, [])).toBe(false);
    expect(withExpectRules(tab, tab.expectRules).expectRules).toHaveLength(1);
  });
});
