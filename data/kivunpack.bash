# SPDX-License-Identifier: MIT
# Bash completion for kivunpack, installed as bash-completion's
# completions/kivunpack: the options, a directory after -d, a character set
# after -O, KIV archives for ARCHIVE, and for each MEMBER (and after -x) the
# archive's own paths, as kivunpack -1 lists them.

# The paths of the archive, one a line, in the character set -O names; none
# for standard input, which only the run itself may read.
_kivunpack_paths() {
  local archive=$1 charset=$2
  [[ -f $archive ]] || return 0
  kivunpack -1 ${charset:+-O "$charset"} -- "$archive" 2>/dev/null
}

_kivunpack() {
  local cur prev words cword
  _init_completion || return

  case $prev in
    -d)
      _filedir -d
      return
      ;;
    -O)
      mapfile -t COMPREPLY < <(compgen -W 'CP437 CP850 CP852 CP857 CP860 CP861 CP862 CP863 CP865 CP866' -- "$cur")
      return
      ;;
  esac

  # What the words before this one give: the archive, once one is named, -O's
  # character set, and whether the options have ended (-- or -x).
  local i word archive="" charset="" options_ended=""
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ -z $options_ended && $word == -- ]]; then
      options_ended=1
    elif [[ -z $options_ended && ($word == -d || $word == -O) ]]; then
      [[ $word != -O ]] || charset=${words[i + 1]}
      i=$((i + 1))
    elif [[ -z $options_ended && $word == -x ]]; then
      options_ended=1
      [[ -n $archive ]] || archive=output.kiv
    elif [[ -z $options_ended && $word == -?* ]]; then
      :
    elif [[ -z $archive ]]; then
      archive=$word
    fi
  done

  if [[ -z $options_ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-l -1 -0 -t -p --compare -o -n -L -q -O -d -x -h --help --version --' -- "$cur")
    return
  fi
  if [[ -z $archive ]]; then
    _filedir '@(kiv|KIV|Kiv)'
    return
  fi
  # Each path as the shell must be given it, a space or a quote escaped.
  local path quoted
  COMPREPLY=()
  while IFS= read -r path; do
    printf -v quoted %q "$path"
    [[ $quoted != "$cur"* ]] || COMPREPLY+=("$quoted")
  done < <(_kivunpack_paths "$archive" "$charset")
  # A directory's path ends in /: what it holds may follow.
  [[ ${#COMPREPLY[@]} -ne 1 || ${COMPREPLY[0]} != */ ]] || compopt -o nospace
}
complete -F _kivunpack kivunpack
