// @vitest-environment node
import { execFile } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { createSyncCipher, fromBase64, newSyncSalt, syncCipher, toBase64, type SyncBlob } from './syncCrypto';

// The envelope against python3-cryptography's PBKDF2 and AES-GCM, both ways, at
// the real iteration count; the other cases use a small count.

declare const process: { env: Record<string, string | undefined> };

const SCRIPT = decodeURIComponent(new URL('../../../../e2e/sync_envelope.py', import.meta.url).pathname);
const PIN = ' 密码-pin-8 ';
const TEXT = JSON.stringify({ tabs: [{ id: 't1', name: 'ünïcode 标签', password: 'p@ss' }], theme: 'ocean' });

function python(args: string[], input: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const child = execFile('python3', [SCRIPT, ...args], { env: { ...process.env, SYNC_PIN: PIN }, timeout: 30_000 }, (error, stdout, stderr) =>
      error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(stdout),
    );
    child.stdin!.end(input);
  });
}

const quick = createSyncCipher(1000);

describe('sync envelope', () => {
  it('opens in Python when the front end sealed it, and the other way round', async () => {
    const sealed = await syncCipher.encryptSyncPayload(TEXT, PIN);
    expect(await python(['decrypt'], JSON.stringify(sealed))).toBe(TEXT);

    const fromPython = JSON.parse(await python(['encrypt'], TEXT)) as SyncBlob;
    const { ciphertext, iv, auth_tag, salt } = fromPython;
    expect(await syncCipher.decryptSyncPayload(ciphertext, iv, auth_tag, salt, PIN)).toBe(TEXT);
  }, 60_000);

  it('hashes the PIN as PBKDF2-HMAC-SHA256 does in Python', async () => {
    const salt = newSyncSalt();
    expect(await syncCipher.hashSyncPin(PIN, salt)).toBe(await python(['hash', salt], ''));
  }, 60_000);

  it('fills an envelope with fresh sizes of salt, IV and tag, and version 1', async () => {
    const sealed = await quick.encryptSyncPayload(TEXT, PIN);
    expect([fromBase64(sealed.salt).length, fromBase64(sealed.iv).length, fromBase64(sealed.auth_tag).length]).toEqual([32, 12, 16]);
    expect(fromBase64(sealed.ciphertext).length).toBe(new TextEncoder().encode(TEXT).length);
    expect(sealed.version).toBe(1);
    expect(Object.keys(sealed)).toEqual(['ciphertext', 'iv', 'auth_tag', 'salt', 'version']);
  });

  it('gives two envelopes of the same data different salt, IV, ciphertext and tag', async () => {
    const [first, second] = [await quick.encryptSyncPayload(TEXT, PIN), await quick.encryptSyncPayload(TEXT, PIN)];
    for (const part of ['salt', 'iv', 'ciphertext', 'auth_tag'] as const) expect(first[part], part).not.toBe(second[part]);
  });

  const flip = (text: string) => {
    const bytes = fromBase64(text);
    bytes[0] ^= 1;
    return toBase64(bytes);
  };
  it.each([
    ['a changed tag', (b: SyncBlob) => ({ ...b, auth_tag: flip(b.auth_tag) })],
    ['a changed IV', (b: SyncBlob) => ({ ...b, iv: flip(b.iv) })],
    ['a changed ciphertext', (b: SyncBlob) => ({ ...b, ciphertext: flip(b.ciphertext) })],
    ['a changed salt', (b: SyncBlob) => ({ ...b, salt: flip(b.salt) })],
    ['a shortened tag', (b: SyncBlob) => ({ ...b, auth_tag: toBase64(fromBase64(b.auth_tag).subarray(0, 12)) })],
    ['a part that is not base64', (b: SyncBlob) => ({ ...b, iv: '*not base64*' })],
  ])('refuses to open an envelope with %s', async (_, change) => {
    const { ciphertext, iv, auth_tag, salt } = change(await quick.encryptSyncPayload(TEXT, PIN));
    await expect(quick.decryptSyncPayload(ciphertext, iv, auth_tag, salt, PIN)).rejects.toThrow();
  });

  it('refuses another PIN and ignores the version', async () => {
    const sealed = { ...(await quick.encryptSyncPayload(TEXT, PIN)), version: 7 };
    await expect(quick.decryptSyncPayload(sealed.ciphertext, sealed.iv, sealed.auth_tag, sealed.salt, `${PIN}x`)).rejects.toThrow();
    expect(await quick.decryptSyncPayload(sealed.ciphertext, sealed.iv, sealed.auth_tag, sealed.salt, PIN)).toBe(TEXT);
  });

  it('derives a key that cannot be exported and only encrypts and decrypts', async () => {
    const key = await quick.deriveSyncKey(PIN, newSyncSalt());
    expect(key.extractable).toBe(false);
    expect([...key.usages].sort()).toEqual(['decrypt', 'encrypt']);
    expect(key.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
  });
});
