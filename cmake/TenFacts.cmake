# The project's facts, in one place: CMakeLists.txt, the release, the
# packages' templates and the manual page read them here. Cutting a new
# version is one line below (docs/releasing.md's checklist).
set(TEN_VERSION 1.0.0)
# The packages' own revision: ten_<version>-<revision>_<arch>.deb and
# ten-<version>-<revision>.<arch>.rpm.
set(TEN_REVISION 1)
set(TEN_SUMMARY "Write the line 10 to standard output")
set(TEN_VENDOR "the ten authors")
