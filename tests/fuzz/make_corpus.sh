#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets (corpus/<target>/) with our own writers: zephtool
# pack, gcab, the test suite's SZDD and help file writers, the version note of our executables,
# make-di8.
# Run from any folder after a normal build; the result is committed, so this is only needed
# when a format changes.
#   tests/fuzz/make_corpus.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
support=$src/tests/support
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed() {  # seed TARGET NAME: standard input becomes corpus/TARGET/NAME
  mkdir -p "$corpus/$1"
  cat > "$corpus/$1/$2"
}

# Packages: a text file, an empty file, a Czech name in code page 1250, stored (level 0).
printf 'Zephlon 8 database\r\n' > "$work/db.txt"
: > "$work/empty"
"$build/bin/zephtool" pack "$work/db.txt" -o "$work/a.dzp" --name anglbas08.di8 >/dev/null
"$build/bin/zephtool" pack "$work/empty" -o "$work/b.dzp" --name prázdný.txt >/dev/null
python3 "$support/dbu_package.py" write "$work/db.txt" "$work/c.dzp" --name spanpro.di8 --level 0
for p in a b c; do seed package $p.dzp < "$work/$p.dzp"; done

# The update catalogue and the job file written for didi.
printf '[UDates]\r\nAB=39000\r\nABF=anglbas08\r\nABS=12345\r\nSP=40000\r\nSPF=spanpro\r\nSPS=777\r\nNT=$9858\r\n' |
  seed update_catalogue crlf.txt
printf '; catalogue\n[Other]\nAS=9\n[udates]\n AS = 5 \nASF=\x8a\xe9\x9a\nRBS=3000000000\nRSS=-5\nRT=0x10\n' |
  seed update_catalogue cp1250.txt
printf '[Up_0]\r\nCapt=anglbas08\r\nDest=/home/user/.cache/zephlon8/download/\r\nSize=12345\r\n[Up_1]\r\nCapt=SPANPRO\r\nDest=/srv/d/\r\nSize=-5\r\n' |
  seed job_file upddb.inf
printf 'name\00012345\000second name\000777\000' | seed job_file fields

# Update control files.
seed control_file files.inf <<'INF'
[update]
signature=NetUpdate
descr=New version
date=24/03/2008
time=14:30
localversion={APP}\program
newversion=8.0.3.1
[files]
count=2
[file1]
url={APP}\data.dll
localversion={APP}\data.dll
newversion=1.2
newsize=100
newchecksum=$FF
date=24/03/2008
time=14:30:05
targetdir={app}
compressed=1
[file2]
url=http://127.0.0.1/x.cab
targetdir={BOTH}
mandatory=1
hidden=1
[application]
appupdate=1
appname={APP}\program
silentrestart=1
[action]
msg=Line one\nLine two
query=Install now?
[whatsnewCZ]
file=http://127.0.0.1/news.txt
[eula]
accept=I accept
INF
seed control_file checksum.inf <<'INF'
[update]
unconditional=yes
newchecksum=0x1234ABCD
newsize=10
localversion={APP}\program
[files]
count=99999
[file1]
url={SELF}\a
INF
printf '12345\00024/03/2008\00014:30:05\000dd/mm/yyyy\000/:' | seed control_values date
printf '$FFFFFFFF\0002008-03-24\0001:02\000yyyy-mm-dd\000-:' | seed control_values hex
printf '8,0,3,1\0003.24.08\000\000m.d.yy\000.' | seed control_values version
printf '{A}\\{LOOP}\\{GROW}{x}\\n' | seed control_values macros

# Cabinets: one file, and a tree with a Czech name, made by gcab.
mkdir -p "$work/cab/sub"
printf 'first\n' > "$work/cab/one.txt"
printf 'second file in a folder\n' > "$work/cab/sub/příliš.txt"
touch -d "2008-03-24 14:30:00" "$work/cab/one.txt" "$work/cab/sub/příliš.txt"
(cd "$work/cab" && gcab -c "$work/one.cab" one.txt && gcab -c -z "$work/tree.cab" one.txt sub/příliš.txt)
seed cabinet one.cab < "$work/one.cab"
seed cabinet tree.cab < "$work/tree.cab"

# SZDD files: with back references and a stored last character, and literals only.
printf 'MZ program text program text program text\n' > "$work/setup.exe"
python3 "$support/nu_szdd.py" "$work/setup.exe" "$work/a.ex_" --missing e
python3 "$support/nu_szdd.py" "$work/setup.exe" "$work/b.ex_" --literals
seed lz_expand refs.ex_ < "$work/a.ex_"
seed lz_expand literals.ex_ < "$work/b.ex_"

# Help files: topics, the context map, the system entries and a text pop-up.
printf '<html><head><title>Úvod</title></head><body>Intro</body></html>' > "$work/intro.htm"
printf '.topic 10\nFirst pop-up\n.topic 20\nSecond\n' > "$work/cshelp.txt"
python3 "$support/desk_chm_writer.py" "$work/help.chm" /intro.htm="$work/intro.htm" /CSHelp.txt="$work/cshelp.txt" \
  @default=intro.htm @title=Nápověda @map=1000:intro.htm
seed chm help.chm < "$work/help.chm"
# A help file as chmcmd compiles it (compressed objects, its own header GUIDs, full-path
# aliases, contents and index), when the build made one.
[ -f "$build/bin/zeph8.chm" ] && seed chm chmcmd.chm < "$build/bin/zeph8.chm"

# Version records: the note object every executable of ours links, a small stripped program
# that carries it, and a PE image with a version resource (as the version tests build it).
note=$(find "$build/src/version" -name 'version_note.c.o' | head -n1)
seed file_version note.o < "$note"
printf 'int main(void) { return 0; }\n' > "$work/tiny.c"
cc -Os -s -o "$work/tiny" "$work/tiny.c" "$note"
seed file_version tiny.elf < "$work/tiny"
python3 - "$corpus/file_version/pe32.exe" <<'PY'
import struct, sys
s = bytearray(0x400)
s[0:2] = b"MZ"; struct.pack_into("<I", s, 0x3C, 0x40); s[0x40:0x44] = b"PE\0\0"
coff, opt = 0x44, 0x58
struct.pack_into("<HH", s, coff, 0x14C, 1); struct.pack_into("<H", s, coff + 16, 224)
struct.pack_into("<H", s, opt, 0x10B); dirs = opt + 96
struct.pack_into("<I", s, dirs - 4, 16); struct.pack_into("<II", s, dirs + 16, 0x1000, 0x100)
sec = opt + 224; s[sec:sec + 5] = b".rsrc"; struct.pack_into("<IIII", s, sec + 8, 0x100, 0x1000, 0x200, 0x200)
raw = 0x200
for at, ident, target in ((0, 16, 0x80000018), (0x18, 1, 0x80000030), (0x30, 0x409, 0x48)):
    struct.pack_into("<HII", s, raw + at + 14, 1, ident, target)
struct.pack_into("<II", s, raw + 0x48, 0x1000 + 0x58, 92)
info = raw + 0x58
struct.pack_into("<HH", s, info, 92, 52)
s[info + 6:info + 38] = "VS_VERSION_INFO\0".encode("utf-16-le")
struct.pack_into("<IIII", s, info + 40, 0xFEEF04BD, 0x10000, 0x00020001, 0x00050007)
open(sys.argv[1], "wb").write(bytes(s))
PY

# Dictionary descriptors: a small database from our Jet writer, and a reply of the reader process.
"$build/bin/make-di8" "$work/a.di8" Version=8.0 "Name=BAS Anglicko-český" Lang1ID=1 Lang2ID=0 >/dev/null
seed di8 a.di8 < "$work/a.di8"
python3 - "$corpus/di8/reply" <<'PY'
import struct, sys
def field(s):
    b = s.encode()
    return struct.pack("<I", len(b)) + b
open(sys.argv[1], "wb").write(b"".join(field(s) for s in ("R", "", "2", "Name", "VBAS Anglicko-český", "Version", "N")))
PY

# Command lines and desktop entry fields (NUL-separated arguments).
printf '"C:\\Program Files\\Zephlon 8\\zeph8.exe" /update "a b" c\\\\"d "e""f" x\\\\\\"y' | seed command_line windows
printf 'plain\000with blank\000"quoted"\000back\\\\slash\\\\\000\000' | seed command_line fields
printf 'Zephlon 8\000Slovník\000/home/user/Zephlon 8\000--db\000/home/user/a b/$HOME/`x`/100%%\000\\n\000"' | seed desktop_exec launcher
# Signatures: a key, a signature and the signed data (NUL-separated), one valid and one tampered.
"$build/bin/zephtool" keygen "$work/k.pem" "$work/k.pub" >/dev/null
printf '[update]\r\nserial=7\r\n' > "$work/update.inf"
"$build/bin/zephtool" sign --key "$work/k.pem" "$work/update.inf"
{ cat "$work/k.pub"; printf '\000'; cat "$work/update.inf.sig"; printf '\000'; cat "$work/update.inf"; } | seed signature valid
{ cat "$work/k.pub"; printf '\000'; cat "$work/update.inf.sig"; printf '\000[update]\r\nserial=8\r\n'; } | seed signature tampered
openssl pkey -in "$work/k.pem" -pubout > "$work/k.pem.pub"
{ cat "$work/k.pem.pub"; printf '\000'; cat "$work/update.inf.sig"; } | seed signature pem

# Registry export files: what reg export writes, a deleted key and value, a continued hex line;
# and values as fields (name, then a type byte 0-3 with the data).
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Control]\r\n"FormLeft"="10"\r\n@="v\\"q\\\\"\r\n"D"=dword:0000000a\r\n"B"=hex:01,02,\\\r\n  03\r\n"E"=hex(2):25,00,41,00,25,00,00,00\r\n"L"=hex(1):61,00,0a,00,62,00,00,00\r\n"Gone"=-\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n' |
  seed reg_import export.reg
printf 'name\000\000text\000\001%%A%%\000count\000\002\x10\x20\000bytes\000\003\x00\xff' | seed reg_import fields
# As the Windows registry editor writes them: UTF-16LE with a byte order mark (hex(7), hex(b),
# hex(0), a wrapped hex(2)), and REGEDIT4 in code page 1250 with ANSI bytes in hex(2) and hex(7).
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8]\r\n@="Zephlon 8"\r\n"Dočasná"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,\\\r\n  45,00,25,00,00,00\r\n"Nedávné"=hex(7):61,00,00,00,1b,01,00,00,00,00\r\n"Q"=hex(b):00,e4,0b,54,02,00,00,00\r\n"N"=hex(0):\r\n\r\n' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\377\376'; cat; } | seed reg_import regedit-utf16.reg
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\Profiles\\C:#Slovníky#angl.di8]\r\n"DataSource"="C:\\\\Slovníky\\\\angl.di8"\r\n"E"=hex(2):25,41,25,5c,e8,00\r\n"M"=hex(7):6e,ec,6d,00,00\r\n' |
  iconv -f UTF-8 -t CP1250 | seed reg_import regedit4.reg

echo "seeds written to $corpus"
