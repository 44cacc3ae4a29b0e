# Sourced by the scripts that reach Debian's archive.

# The machine's own Debian archive, as its apt configuration names it.
debian_archive() {
    apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null \
        | awk '$1 !~ /-/ && $2 ~ /debian\/?$/ { print $2; exit }'
}
