# Sourced by the build scripts: sets `launcher` to the CMake option that sends
# compiles through ccache where it is installed, so that a build reuses the
# objects of an earlier one on the same machine, also from a clone in another
# folder. Sources built with a precompiled header are cached only where the
# header's defines and time macros are left out of the check.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
