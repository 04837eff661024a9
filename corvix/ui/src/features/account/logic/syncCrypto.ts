// The sync envelope: PBKDF2-HMAC-SHA256 keys from the PIN, AES-256-GCM with the
// tag carried apart, base64 with "=" fill; and the PIN's local verifier.
import type { SyncBlob } from '../../../api/commandContract';

export const SYNC_KDF_ITERATIONS = 600_000;
const SALT_BYTES = 32;
const IV_BYTES = 12;
const TAG_BYTES = 16;
const KEY_BITS = 256;

export type { SyncBlob };

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** Standard-alphabet base64; throws on anything else. */
export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let at = 0; at < binary.length; at += 1) bytes[at] = binary.charCodeAt(at);
  return bytes;
}

const randomBytes = (count: number) => crypto.getRandomValues(new Uint8Array(count));
const utf8 = (text: string) => new TextEncoder().encode(text);

/** The PIN's key material; PBKDF2 keys come from it. */
const pinKey = (pin: string, usage: KeyUsage) => crypto.subtle.importKey('raw', utf8(pin), 'PBKDF2', false, [usage]);

const pbkdf2 = (salt: Uint8Array<ArrayBuffer>, iterations: number) => ({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations });

export interface SyncCipher {
  /** base64 of PBKDF2 of the PIN with the base64 salt. */
  hashSyncPin(pin: string, salt: string): Promise<string>;
  /** A non-exportable AES-GCM key for encrypting and decrypting, from the PIN and the base64 envelope salt. */
  deriveSyncKey(pin: string, salt: string): Promise<CryptoKey>;
  encryptSyncPayload(plaintext: string, pin: string): Promise<SyncBlob>;
  /** The plaintext; rejects when the tag does not authenticate or a part is not base64. */
  decryptSyncPayload(ciphertext: string, iv: string, tag: string, salt: string, pin: string): Promise<string>;
}

/** A fresh salt of 32 random bytes, base64. */
export const newSyncSalt = (): string => toBase64(randomBytes(SALT_BYTES));

/** The cipher with the given PBKDF2 iteration count (the envelope's is SYNC_KDF_ITERATIONS). */
export function createSyncCipher(iterations: number): SyncCipher {
  const cipher: SyncCipher = {
    async hashSyncPin(pin, salt) {
      const bits = await crypto.subtle.deriveBits(pbkdf2(fromBase64(salt), iterations), await pinKey(pin, 'deriveBits'), KEY_BITS);
      return toBase64(new Uint8Array(bits));
    },

    async deriveSyncKey(pin, salt) {
      return crypto.subtle.deriveKey(
        pbkdf2(fromBase64(salt), iterations),
        await pinKey(pin, 'deriveKey'),
        { name: 'AES-GCM', length: KEY_BITS },
        false,
        ['encrypt', 'decrypt'],
      );
    },

    async encryptSyncPayload(plaintext, pin) {
      const salt = newSyncSalt();
      const iv = randomBytes(IV_BYTES);
      const key = await cipher.deriveSyncKey(pin, salt);
      const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, utf8(plaintext)));
      return {
        ciphertext: toBase64(sealed.subarray(0, sealed.length - TAG_BYTES)),
        iv: toBase64(iv),
        auth_tag: toBase64(sealed.subarray(sealed.length - TAG_BYTES)),
        salt,
        version: 1,
      };
    },

    async decryptSyncPayload(ciphertext, iv, tag, salt, pin) {
      const body = fromBase64(ciphertext);
      const tagBytes = fromBase64(tag);
      if (tagBytes.length !== TAG_BYTES) throw new Error('the authentication tag is not 16 bytes');
      const sealed = new Uint8Array(body.length + tagBytes.length);
      sealed.set(body);
      sealed.set(tagBytes, body.length);
      const key = await cipher.deriveSyncKey(pin, salt);
      const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromBase64(iv) }, key, sealed);
      return new TextDecoder('utf-8', { fatal: true }).decode(plain);
    },
  };
  return cipher;
}

export const syncCipher = createSyncCipher(SYNC_KDF_ITERATIONS);
