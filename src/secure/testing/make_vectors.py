#!/usr/bin/env python3
"""Known-answer values for handshake_vectors_test.cc and kcp_vectors_test.cc.

Computed with Python's `cryptography` package and `struct`, independently of the
C++ code: the hello records, transcript hash, key schedule, confirmations,
identity signature, the pre-shared key derivation and sealed records of the
secure channel, and raw KCP segments. Run it and paste the printed values into
the tests when the protocol changes on purpose:

    python3 src/secure/testing/make_vectors.py
"""

import hashlib
import hmac
import struct

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

RAW = serialization.Encoding.Raw
PUB_RAW = serialization.PublicFormat.Raw


def x25519_public(priv: bytes) -> bytes:
    return X25519PrivateKey.from_private_bytes(priv).public_key().public_bytes(RAW, PUB_RAW)


def x25519_shared(priv: bytes, peer_pub: bytes) -> bytes:
    return X25519PrivateKey.from_private_bytes(priv).exchange(
        X25519PublicKey.from_public_bytes(peer_pub))


def hello(pub: bytes, rand: bytes) -> bytes:
    assert len(pub) == 32 and len(rand) == 16
    return b"MDS1" + pub + rand


def transcript(label: str, a: bytes, b: bytes) -> bytes:
    return hashlib.sha256(b"quillmoor-v1|" + label.encode() + b"|" + a + b).digest()


def expand(prk: bytes, info: str) -> bytes:
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=info.encode()).derive(prk)


def schedule(shared: bytes, t: bytes, psk: bytes) -> dict:
    prk = hmac.new(t, shared + psk, hashlib.sha256).digest()  # HKDF-Extract(salt = T)
    return {
        "key_i2r": expand(prk, "quillmoor i2r"),
        "key_r2i": expand(prk, "quillmoor r2i"),
        "confirm_i": hmac.new(expand(prk, "quillmoor confirm i"), t, hashlib.sha256).digest(),
        "confirm_r": hmac.new(expand(prk, "quillmoor confirm r"), t, hashlib.sha256).digest(),
    }


def derive_psk(password: str, device_id: str) -> bytes:
    return hashlib.pbkdf2_hmac("sha256", password.encode(), b"lumbrik-deriv|" + device_id.encode(),
                               120000, 32)


def nonce(seq: int) -> bytes:
    return b"\0\0\0\0" + struct.pack(">Q", seq)


def record(key: bytes, seq: int, plain: bytes) -> bytes:
    length = struct.pack(">I", len(plain) + 16)
    return length + AESGCM(key).encrypt(nonce(seq), plain, length)


def kcp_segment(conv, cmd, frg, wnd, ts, sn, una, data=b""):
    return struct.pack("<IBBHIIII", conv, cmd, frg, wnd, ts, sn, una, len(data)) + data


def show(name: str, value: bytes) -> None:
    print(f'{name} = "{value.hex()}"')


def main() -> None:
    i_priv = bytes((7 * n + 1) & 0xFF for n in range(32))
    r_priv = bytes((11 * n + 200) & 0xFF for n in range(32))
    i_rand = bytes(range(0x10, 0x20))
    r_rand = bytes(range(0xA0, 0xB0))
    label = "session|00112233445566778899aabbccddeeff"
    psk = derive_psk("ABCD-EFGH", "123456789")
    server_seed = bytes(range(0x40, 0x60))

    i_pub, r_pub = x25519_public(i_priv), x25519_public(r_priv)
    shared = x25519_shared(i_priv, r_pub)
    assert shared == x25519_shared(r_priv, i_pub)
    hi, hr = hello(i_pub, i_rand), hello(r_pub, r_rand)
    t = transcript(label, hi, hr)
    ks = schedule(shared, t, psk)
    ks_empty = schedule(shared, t, b"")
    t_control = transcript("control", hi, hr)
    server = Ed25519PrivateKey.from_private_bytes(server_seed)
    signature = server.sign(t_control)

    print("# secure channel")
    for name, value in [("i_priv", i_priv), ("r_priv", r_priv), ("i_pub", i_pub),
                        ("r_pub", r_pub), ("shared", shared), ("hello_i", hi), ("hello_r", hr)]:
        show(name, value)
    print(f'label = "{label}"')
    show("psk", psk)
    show("transcript", t)
    for k, v in ks.items():
        show(k, v)
    show("empty_key_confirm_i", ks_empty["confirm_i"])
    show("empty_key_key_i2r", ks_empty["key_i2r"])
    show("server_seed", server_seed)
    show("server_pub", server.public_key().public_bytes(RAW, PUB_RAW))
    show("control_transcript", t_control)
    show("control_signature", signature)
    show("nonce_0102030405060708", nonce(0x0102030405060708))
    show("i2r_record0_hello", record(ks["key_i2r"], 0, b"hello"))
    show("i2r_record1_empty", record(ks["key_i2r"], 1, b""))
    show("r2i_record0_ok", record(ks["key_r2i"], 0, b"ok"))

    print("# kcp")
    conv = 0x0A0B0C0D
    show("kcp_data_in", kcp_segment(conv, 81, 0, 32, 777, 0, 0, b"abc"))
    show("kcp_ack_out", kcp_segment(conv, 82, 0, 31, 777, 0, 1))
    show("kcp_data_out", kcp_segment(conv, 81, 0, 32, 1101, 0, 1, b"hello"))
    show("kcp_ack_in_then_push",
         kcp_segment(conv, 82, 0, 20, 1101, 0, 1) +
         kcp_segment(conv, 81, 1, 20, 900, 1, 1, b"xy") +
         kcp_segment(conv, 81, 0, 20, 901, 2, 1, b"z"))
    # Only the last acknowledgement below rcv_nxt (3) is written.
    show("kcp_ack_out_last", kcp_segment(conv, 82, 0, 30, 901, 2, 3))


if __name__ == "__main__":
    main()
