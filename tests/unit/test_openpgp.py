"""Which keys can sign, from gpg's --with-colons listings."""

from __future__ import annotations

import unittest

from tenrelease.openpgp import KeyLine, key_fault, primary_fingerprints

NOW = 1_800_000_000


def line(type: str = "pub", validity: str = "u", length: str = "255", algorithm: str = "22",
         expires: str = "", caps: str = "scSC", secret: str = "", curve: str = "ed25519") -> str:
    fields = [type, validity, length, algorithm, "0123456789ABCDEF", "1600000000", expires, "", "", "", "", caps,
              "", "", secret, "", curve, ""]
    return ":".join(fields)


class Faults(unittest.TestCase):
    def test_key_fault(self) -> None:
        for text, fault in [
            (line(), None),
            (line(algorithm="27", curve=""), None),  # Ed25519 of RFC 9580
            (line(algorithm="1", length="3072", curve=""), None),
            (line(algorithm="1", length="4096", curve=""), None),
            (line(algorithm="1", length="2048", curve=""), "RSA of 2048 bits"),
            (line(algorithm="1", length="1024", curve=""), "RSA of 1024 bits, which apt and sqv refuse"),
            (line(algorithm="17", length="2048", curve=""), "of OpenPGP algorithm 17"),  # DSA
            (line(algorithm="19", curve="nistp256"), "of OpenPGP algorithm 19 nistp256"),  # ECDSA
            (line(validity="r"), "revoked"),
            (line(validity="e"), "expired"),
            (line(expires=str(NOW)), "expired at 2027-01-15T08:00:00Z"),
            (line(expires=str(NOW + 1)), None),
            (line(validity="i"), "invalid or disabled"),
            (line(validity="d"), "invalid or disabled"),
            (line(type="sub", algorithm="18", curve="cv25519", caps="e"), None),  # encrypts: signs nothing
        ]:
            with self.subTest(line=text):
                key = KeyLine.parse(text)
                assert key is not None
                found = key_fault(key, NOW)
                if fault is None:
                    self.assertIsNone(found)
                else:
                    self.assertIsNotNone(found)
                    self.assertIn(fault, found or "")

    def test_other_lines_are_no_keys(self) -> None:
        for text in ("fpr:::::::::ABCD:", "uid:u::::1600000000::X::ten <t@e>::::::::::0:", "tru::1:1600000000:0:3:1:5"):
            self.assertIsNone(KeyLine.parse(text))

    def test_primary_fingerprints(self) -> None:
        listing = "\n".join([line(), "fpr:::::::::AAAA:", "uid:u::::::::ten:", line(type="sub"), "fpr:::::::::BBBB:",
                             line(type="sec"), "fpr:::::::::CCCC:"])
        self.assertEqual(primary_fingerprints(listing), ["AAAA", "CCCC"])


if __name__ == "__main__":
    unittest.main()
