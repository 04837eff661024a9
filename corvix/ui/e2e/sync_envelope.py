#!/usr/bin/env python3
"""The sync envelope made and opened with python3-cryptography, to check the front end against.

Usage: sync_envelope.py encrypt    (plaintext on stdin, envelope JSON on stdout)
       sync_envelope.py decrypt    (envelope JSON on stdin, plaintext on stdout)
       sync_envelope.py hash SALT  (the PIN verifier for a base64 salt)
The PIN comes in the environment variable SYNC_PIN.
"""
import base64
import json
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

ITERATIONS = 600_000
TAG_BYTES = 16


def derive(pin, salt):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=ITERATIONS)
    return kdf.derive(pin.encode("utf-8"))


def encrypt(pin, plaintext):
    salt, iv = os.urandom(32), os.urandom(12)
    sealed = AESGCM(derive(pin, salt)).encrypt(iv, plaintext, None)
    b64 = lambda data: base64.b64encode(data).decode("ascii")
    return {"ciphertext": b64(sealed[:-TAG_BYTES]), "iv": b64(iv), "auth_tag": b64(sealed[-TAG_BYTES:]),
            "salt": b64(salt), "version": 1}


def decrypt(pin, envelope):
    raw = {name: base64.b64decode(envelope[name], validate=True) for name in ("ciphertext", "iv", "auth_tag", "salt")}
    key = derive(pin, raw["salt"])
    return AESGCM(key).decrypt(raw["iv"], raw["ciphertext"] + raw["auth_tag"], None)


def main():
    mode, pin = sys.argv[1], os.environ["SYNC_PIN"]
    if mode == "encrypt":
        json.dump(encrypt(pin, sys.stdin.buffer.read()), sys.stdout)
    elif mode == "decrypt":
        sys.stdout.buffer.write(decrypt(pin, json.load(sys.stdin)))
    elif mode == "hash":
        sys.stdout.write(base64.b64encode(derive(pin, base64.b64decode(sys.argv[2], validate=True))).decode("ascii"))
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
