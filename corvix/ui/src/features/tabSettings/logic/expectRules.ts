import type { ExpectRule } from '../../../model/types';

export function newExpectRule(members: Partial<ExpectRule> = {}): ExpectRule {
  const suffix = Math.random().toString(36).slice(2, 8);
  return {
    id: `exp-${Date.now().toString(36)}-${suffix}`,
    pattern: '',
    response: '',
    mode: 'substring',
    ignoreCase: false,
    sendEnter: true,
    once: true,
    enabled: true,
    timeoutMs: 0,
    ...members,
  };
}
