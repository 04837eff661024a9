import { describe, expect, it } from 'vitest';
import { newTabRecord } from '../../../model/tabRecord';
import type { TabConfig } from '../../../model/types';
import { diagnoseRecord } from './diagnosis';
import { fillWorkingValues } from './workingValues';

const FP = 'SHA256:' + 'A'.repeat(43);
const JUMP_FP = 'SHA256:' + 'B'.repeat(43);

function record(fields: Partial<TabConfig>): TabConfig {
  const tab: TabConfig = { ...newTabRecord('ssh'), sshHost: 'h', ...fields };
  return diagnoseRecord(fillWorkingValues(tab, 'bash'), 't', 'Untitled');
}

describe('the record the diagnosis gets', () => {
  it('carries the fingerprints the tab trusts, so that it does not refuse a trusted key', () => {
    expect(record({ sshHostKeyFingerprint: ` ${FP} ` }).sshHostKeyFingerprint).toBe(FP);
    const jumped = record({ sshJumpHost: 'j', sshJumpHostKeyFingerprint: JUMP_FP, sshHostKeyFingerprint: FP });
    expect([jumped.sshJumpHost, jumped.sshJumpHostKeyFingerprint]).toEqual(['j', JUMP_FP]);
  });

  it('leaves blank fingerprints out, and the jump fingerprint without a jump host', () => {
    expect(record({ sshHostKeyFingerprint: '  ' })).not.toHaveProperty('sshHostKeyFingerprint');
    expect(record({ sshJumpHostKeyFingerprint: JUMP_FP })).not.toHaveProperty('sshJumpHostKeyFingerprint');
  });
});
