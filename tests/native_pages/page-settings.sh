# Sourced by the page comparisons (check-pages, tests/wine/run-wine-tests) and
# bench/pages: the settings each side decodes with, and how the native side
# gets them. Settings are registry values under Software\COMPANY\PRODUCT\
# PlugIns\Tovrik, each written as NAME=HEX, HEX being the value's four bytes
# in file order (little-endian).

# What the comparisons of the native and the Windows build use. Still frame
# at 50 %; animation of 12 frames, so that the pages of a longer stream are
# spread over it and start from several I-pictures.
PAGES_COMPANY=TovrikPages
PAGES_STILL_SETTINGS=(Animate=00000000 Frame=01000000 frame_pos=32000000)
PAGES_ANIMATION_SETTINGS=(Animate=01000000 Frame=00000000 animate_pos=0c000000
  animate_speed_pos=07000000)
# The streams, one elementary, one system stream and one of odd width (row
# padding), in the order both sides decode them.
PAGES_STREAMS=(mpeg2-352x288.m2v mpeg1-352x240.mpg mpeg2-350x240.m2v)

# posix_registry_key COMPANY PRODUCT NAME=HEX...
# Prints one key of the POSIX registry file (REGEDIT4 text) with its values
# as REG_BINARY.
posix_registry_key() {
  local company=$1 product=$2 entry hex bytes
  shift 2
  printf '[HKEY_CURRENT_USER\\Software\\%s\\%s\\PlugIns\\Tovrik]\n' "$company" "$product"
  for entry in "$@"; do
    hex=${entry#*=}
    bytes=$(sed 's/../&,/g; s/,$//' <<<"$hex")
    printf '"%s"=hex:%s\n' "${entry%%=*}" "$bytes"
  done
  printf '\n'
}

# write_posix_registry CONFIG_HOME [PRODUCT ARRAY_NAME]...
# Makes CONFIG_HOME/tovrik/registry, which the native plug-in reads when
# XDG_CONFIG_HOME is CONFIG_HOME: under each PRODUCT the settings of the
# array named after it; without pairs, the comparison's settings under Still
# and Animation.
write_posix_registry() {
  local config_home=$1
  shift
  (($# > 0)) || set -- Still PAGES_STILL_SETTINGS Animation PAGES_ANIMATION_SETTINGS
  mkdir -p "$config_home/tovrik" && chmod 700 "$config_home/tovrik" || return 1
  {
    printf 'REGEDIT4\n\n'
    while (($# >= 2)); do
      local -n values=$2
      posix_registry_key "$PAGES_COMPANY" "$1" "${values[@]}"
      unset -n values
      shift 2
    done
  } >"$config_home/tovrik/registry" && chmod 600 "$config_home/tovrik/registry"
}
