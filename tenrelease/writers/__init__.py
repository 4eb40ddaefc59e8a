"""The writers of the formats that tenrelease.formats registers: a module
each, whose `write` takes a Job and adds the file it writes to the
release's artefacts."""
