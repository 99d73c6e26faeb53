# Sourced by the build scripts: one compiler cache for every build of every clone of the project.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the checkout, so another clone or work tree of the project reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Room for the plain, the sanitized and the fuzzing builds together: a smaller limit set by one of them
# would evict the others' objects, and the next run would build them cold.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
