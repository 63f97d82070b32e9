#!/usr/bin/env python3
"""An independent reading and writing of key backups and proofs, with Python's `cryptography`.

The identity tests run it to check that what our code writes is what a second implementation of the
same format reads, and the other way round. The byte tags come in as hex arguments so that they are
fixed in one place only.

  open  DOC PASSPHRASE BACKUP_TAG ACCOUNT_TAG            prints the opened seed in hex
  write SEED PASSPHRASE OUT BACKUP_TAG ACCOUNT_TAG [SALT NONCE]
  proof PROOF PROOF_TAG DATABASE SENDER CONNECTION ACTION PAYLOAD   exits 0 when the proof verifies
"""
import base64
import binascii
import hashlib
import json
import os
import struct
import sys

from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

ITERATIONS = 600000
FIELDS = ["format", "version", "account_id", "public_key", "kdf", "iterations", "salt", "cipher",
          "nonce", "ciphertext"]


def derive(passphrase, salt):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=ITERATIONS)
    return kdf.derive(passphrase.encode("utf-8"))


def aad(backup_tag, public, salt):
    return backup_tag + public + struct.pack("<I", ITERATIONS) + salt


def account_id(account_tag, public):
    return "vl_" + hashlib.sha256(account_tag + public).hexdigest()


def open_backup(path, passphrase, backup_tag, account_tag):
    with open(path, "rb") as f:
        raw = f.read()
    doc = json.loads(raw)
    assert list(doc.keys()) == FIELDS, list(doc.keys())
    assert doc["format"] == "velmora-key" and doc["version"] == 1
    assert doc["kdf"] == "pbkdf2-sha256" and doc["iterations"] == ITERATIONS
    assert doc["cipher"] == "aes-256-gcm"
    public = base64.b64decode(doc["public_key"], validate=True)
    salt = base64.b64decode(doc["salt"], validate=True)
    nonce = base64.b64decode(doc["nonce"], validate=True)
    sealed = base64.b64decode(doc["ciphertext"], validate=True)
    assert (len(public), len(salt), len(nonce), len(sealed)) == (32, 16, 12, 48)
    seed = AESGCM(derive(passphrase, salt)).decrypt(nonce, sealed, aad(backup_tag, public, salt))
    key = Ed25519PrivateKey.from_private_bytes(seed)
    derived_public = key.public_key().public_bytes(serialization.Encoding.Raw,
                                                   serialization.PublicFormat.Raw)
    assert derived_public == public
    assert doc["account_id"] == account_id(account_tag, public)
    print(seed.hex())


def write_backup(seed, passphrase, out, backup_tag, account_tag, salt=None, nonce=None):
    salt = salt if salt is not None else os.urandom(16)
    nonce = nonce if nonce is not None else os.urandom(12)
    public = Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    sealed = AESGCM(derive(passphrase, salt)).encrypt(nonce, seed, aad(backup_tag, public, salt))
    doc = {
        "format": "velmora-key",
        "version": 1,
        "account_id": account_id(account_tag, public),
        "public_key": base64.b64encode(public).decode(),
        "kdf": "pbkdf2-sha256",
        "iterations": ITERATIONS,
        "salt": base64.b64encode(salt).decode(),
        "cipher": "aes-256-gcm",
        "nonce": base64.b64encode(nonce).decode(),
        "ciphertext": base64.b64encode(sealed).decode(),
    }
    with open(out, "w") as f:
        f.write(json.dumps(doc, indent=2))


def check_proof(proof, proof_tag, database, sender, connection, action, payload):
    assert len(proof) == 112
    public, header, signature = proof[:32], proof[32:48], proof[48:]
    message = (proof_tag + database + sender + connection + public + header +
               struct.pack("<H", len(action)) + action + hashlib.sha256(payload).digest())
    try:
        Ed25519PublicKey.from_public_bytes(public).verify(signature, message)
    except InvalidSignature:
        sys.exit("proof does not verify")


def main(argv):
    h = binascii.unhexlify
    mode = argv[1]
    if mode == "open":
        open_backup(argv[2], argv[3], h(argv[4]), h(argv[5]))
    elif mode == "write":
        extra = [h(a) for a in argv[7:9]]
        write_backup(h(argv[2]), argv[3], argv[4], h(argv[5]), h(argv[6]), *extra)
    elif mode == "proof":
        check_proof(h(argv[2]), h(argv[3]), h(argv[4]), h(argv[5]), h(argv[6]),
                    argv[7].encode("utf-8"), h(argv[8]))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except (AssertionError, InvalidTag) as e:
        sys.exit("interop check failed: %r" % (e,))
