"""The signed apt, rpm-md and pacman repository, made from signed releases
alone (scripts/repository; `update` says how, `kinds` what it holds)."""
