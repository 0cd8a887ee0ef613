#!/bin/bash
# Writes src/quelder8/startup-functions.txt, the code sections of the functions the control
# panel runs from its start to its first shown window and at its end. The linker places them
# together (src/quelder8/CMakeLists.txt), so that a start touches a few pages of the program's
# code instead of nearly all of it. Run it, with valgrind installed, after a change that moves
# much of the start-up's work into other functions; a stale list costs memory, never behaviour.
#   scripts/startup-functions.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program=$build/bin/quelder8
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/home"

# A first start (no settings yet) and a second one, as every later start is. The window's
# first-start timer fires only under valgrind's slowness (a real start has quit by then): what
# it runs is cut out by dumping the profile before and after it.
timer=_ZN4zeph3app12TFormControl14InitTimerTimerEv
for start in first second; do
    env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen ZEPH_QUIT_AFTER_SHOW=1 \
        valgrind --tool=callgrind --demangle=no --dump-before=$timer --dump-after=$timer \
        --callgrind-out-file="$work/$start" "$program" >/dev/null 2>"$work/valgrind.log" ||
        { cat "$work/valgrind.log" >&2; exit 1; }
done

python3 - "$(realpath "$program")" "$work/second.1" "$work/second" "$work/first.1" "$work/first" \
    > src/quelder8/startup-functions.txt <<'PY'
import os, re, sys

program, *profiles = sys.argv[1:]

def functions_run(path):
    """Functions of the program with cost in a callgrind profile, in the order first seen."""
    objects, names, current_object, current = {}, {}, None, None
    def named(table, text):
        m = re.match(r'\((\d+)\)(?: (.*))?$', text)
        if not m:
            return text
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1))
    for line in open(path):
        line = line.rstrip('\n')
        if line.startswith('ob='):
            current_object = named(objects, line[3:])
        elif line.startswith('fn='):
            current = named(names, line[3:])
        elif line.startswith('cob='):
            named(objects, line[4:])
        elif line.startswith('cfn='):
            named(names, line[4:])
        elif line[:1].isdigit() or line[:1] in '+-*':
            if current_object == program and current:
                yield re.sub(r"'\d+$", '', current)

seen = set()
for profile in filter(os.path.exists, profiles):  # without the timer there is one part a run
    for name in functions_run(profile):
        # A complete-object constructor or destructor is an alias in its base-object twin's section.
        twin = re.sub(r'([CD])1(E)', r'\g<1>2\2', name)
        for section in ('.text.' + name, '.text.' + twin, '.text.startup.' + name):
            if section not in seen:
                seen.add(section)
                print(section)
PY
echo "src/quelder8/startup-functions.txt: $(wc -l < src/quelder8/startup-functions.txt) sections"
