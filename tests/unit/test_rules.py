"""The repository's rules: inputs, dates, retention, versions."""

from __future__ import annotations

import unittest

from tenrelease.common import Failure, iso_time
from tenrelease.repository import rules
from tenrelease.repository.rules import DateInputs, signing_date

NOW = 1_800_000_000


class Inputs(unittest.TestCase):
    def test_time(self) -> None:
        for value, expected in [
            (str(NOW), NOW),
            (str(NOW + 60), NOW + 60),  # a clock a little behind this one's
            ("1", 1),
            (str(NOW + 61), None),  # ahead of the clock: it would stay
            (str(NOW + 22 * 3600), None),
            (f"{NOW}000", None),
            ("0" + str(NOW), None),
            ("12.5", None),
            ("-1", None),
            ("", None),
            ("99999999999999999999", None),
        ]:
            with self.subTest(value=value):
                if expected is None:
                    with self.assertRaisesRegex(Failure, f"--time={value} is not a time"):
                        rules.parse_time(value, NOW)
                else:
                    self.assertEqual(rules.parse_time(value, NOW), expected)

    def test_valid_days(self) -> None:
        for value, expected in [("0", 0), ("1", 1), ("90", 90), ("3650", 3650), ("3651", None), ("007", None),
                                ("1e3", None), ("-1", None), ("9999999999", None)]:
            with self.subTest(value=value):
                if expected is None:
                    with self.assertRaisesRegex(Failure, "is not a number of days from 1 to 3650"):
                        rules.parse_valid_days(value)
                else:
                    self.assertEqual(rules.parse_valid_days(value), expected)

    def test_release_url(self) -> None:
        for url, good in [("https://ex.org", True), ("http://127.0.0.1:8080/a/b%20c", True),
                          ("https://ex.org/", False), ("ftp://ex.org", False), ("https://ex.org/a b", False),
                          ("https://ex.org/a&b", False), ('https://ex.org/a"b', False), ("https://ex.org/a\\b", False),
                          ("https://ex.org/a\nb", False), ("https://-ex.org", False)]:
            with self.subTest(url=url):
                if good:
                    self.assertEqual(rules.check_release_url(url), url)
                else:
                    with self.assertRaisesRegex(Failure, "is not a plain http"):
                        rules.check_release_url(url)

    def test_paths_are_taken_as_they_are(self) -> None:
        # Nothing in a path is a pattern or a separator: only its length can
        # be refused, where what is written below it would pass the limit.
        for path in ["/srv/a[1]", "/srv/a;b", "/srv/a\\b", "/srv/a\nb", "/srv/" + "x" * 200 + "/" + "y" * 900,
                     "/srv/*?"]:
            with self.subTest(path=path):
                rules.check_path(path, "--repository")
        with self.assertRaisesRegex(Failure, "past the system's limit"):
            rules.check_path("/" + "/".join(["d" * 250] * 16), "--repository")


class Dates(unittest.TestCase):
    def test_signing_date(self) -> None:
        cases = [
            # now, time, previous, release, key, replace -> date, or a refusal
            (DateInputs(NOW, None, None, 0, 0), NOW),
            (DateInputs(NOW, NOW - 100, None, 0, 0), NOW - 100),
            (DateInputs(NOW, NOW - 100, NOW - 50, 0, 0), NOW - 50),  # never backwards
            (DateInputs(NOW, NOW - 100, None, NOW - 10, 0), NOW - 10),  # no earlier than the release
            (DateInputs(NOW, NOW - 100, None, 0, NOW - 5), NOW - 5),  # nor the key
            (DateInputs(NOW, None, NOW + 30, 0, 0), NOW + 30),  # a clock a little behind
            (DateInputs(NOW, None, NOW + 2 * 365 * 86400, 0, 0), "the repository's Date is 2029"),
            (DateInputs(NOW, None, NOW + 2 * 365 * 86400, 0, 0, replace_future=True), NOW),
            (DateInputs(NOW, NOW - 100, NOW + 3600, 0, 0, replace_future=True), NOW - 100),
            (DateInputs(NOW, None, None, NOW + 3600, 0), "the release's SOURCE_DATE_EPOCH, ahead"),
            (DateInputs(NOW, None, None, 0, NOW + 3600), "the signing key's creation, ahead"),
        ]
        for inputs, expected in cases:
            with self.subTest(inputs=inputs):
                if isinstance(expected, str):
                    with self.assertRaisesRegex(Failure, expected):
                        signing_date(inputs)
                else:
                    self.assertEqual(signing_date(inputs), expected)

    def test_a_future_date_names_both_times(self) -> None:
        with self.assertRaises(Failure) as raised:
            signing_date(DateInputs(NOW, None, NOW + 86400, 0, 0))
        self.assertIn(iso_time(NOW + 86400), str(raised.exception))
        self.assertIn(iso_time(NOW), str(raised.exception))
        self.assertIn("--replace-future-date", str(raised.exception))

    def test_release_date(self) -> None:
        self.assertEqual(rules.release_date(1600000000), "Sun, 13 Sep 2020 12:26:40 UTC")
        for seconds in (0, 1600000000, NOW):
            self.assertEqual(rules.parse_release_date(rules.release_date(seconds)), seconds)
        for text in ("", "yesterday", "Sun, 13 Sep"):
            self.assertIsNone(rules.parse_release_date(text))


class Retention(unittest.TestCase):
    def test_retained(self) -> None:
        day = rules.KEEP_SECONDS
        cases: list[tuple[dict[str, int], int, set[str]]] = [
            # old generations (name: time), date -> kept
            ({}, NOW, set()),
            ({"a": NOW - 10 * day}, NOW, {"a"}),  # the newest old generation stays, however old
            ({"a": NOW - 30 * day, "b": NOW - 20 * day, "c": NOW - 10 * day}, NOW, {"b", "c"}),
            # the third was replaced by the second less than a day ago
            ({"a": NOW - 3000, "b": NOW - 2000, "c": NOW - 1000}, NOW, {"a", "b", "c"}),
            ({"a": NOW - 10 * day, "b": NOW - day + 10, "c": NOW - 100}, NOW, {"a", "b", "c"}),
            ({"a": NOW - 10 * day, "b": NOW - 9 * day, "c": NOW - 100}, NOW, {"b", "c"}),
            # files of one generation go together
            ({"a1": NOW - 30 * day, "a2": NOW - 30 * day, "b": NOW - 20 * day, "c1": NOW - 10 * day,
              "c2": NOW - 10 * day}, NOW, {"b", "c1", "c2"}),
        ]
        for old, date, kept in cases:
            with self.subTest(old=old):
                self.assertEqual(rules.retained(old, date), kept)

    def test_retained_again_keeps_the_same(self) -> None:
        # A run at the same date over what a run kept keeps it all, so that
        # the same inputs give the same tree.
        day = rules.KEEP_SECONDS
        old = {f"g{i}": NOW - i * day // 3 for i in range(1, 12)}
        kept = rules.retained(old, NOW)
        self.assertEqual(rules.retained({n: old[n] for n in kept}, NOW), kept)


class Versions(unittest.TestCase):
    def test_newest(self) -> None:
        table: list[tuple[list[str], str | None]] = [([], None), (["1.0.0"], "1.0.0"), (["1.0.9", "1.0.10", "1.0.2"], "1.0.10"),
                                 (["2.0.0", "10.0.0"], "10.0.0"), (["1.0.0-2", "1.0.0-10"], "1.0.0-10")]
        for versions, newest in table:
            with self.subTest(versions=versions):
                self.assertEqual(rules.newest(versions), newest)


if __name__ == "__main__":
    unittest.main()
