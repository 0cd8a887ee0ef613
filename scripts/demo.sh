#!/usr/bin/env bash
# The whole update flow on this machine, in a throwaway home that is removed at the end:
# sample dictionaries, an update site published and signed with zephtool, the panel installed
# from it (its machine hive trusting the publisher's key), a newer signed site (newer databases,
# a newer build of the panel and its updater helper published as delta patches) served by nginx
# on 127.0.0.1, and the panel pointed at it.
#
#   bash scripts/demo.sh             builds, then starts the panel: open "Aktualizace" and press
#                                    "Aktualizovat"; close the new panel to end the demo
#   bash scripts/demo.sh --headless  the same update without a window, through zephtool; prints
#                                    what changed and fails when something did not
# Options: --bin DIR     the programs of that build folder instead of building
#          --keep        leave the throwaway folder (its path is printed)
#          --runupdate   the panel starts the update by itself (it asks once before it begins)
set -euo pipefail
cd "$(dirname "$0")/.."

headless=0
keep=0
panel_args=()
bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --keep) keep=1 ;;
    --runupdate) panel_args=(/runupdate) ;;
    --bin) bin="$(cd "$2" && pwd)"; shift ;;
    *) echo "použití: $0 [--headless] [--bin SLOŽKA] [--keep] [--runupdate]" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$bin" ]; then
  bash scripts/build.sh
  bin="$PWD/build/bin"
fi
for program in quelder8 zephtool didi patcher nusetup make-di8; do
  [ -x "$bin/$program" ] || { echo "demo: chybí $bin/$program" >&2; exit 2; }
done
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "demo: chybí nginx (bash scripts/setup.sh --test)" >&2; exit 2; }
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

work="$(mktemp -d "${TMPDIR:-/tmp}/zeph-demo.XXXXXX")"
nginx_pid=""
app="$work/home/.local/lib/zephlon8"
# Process ids of the demo's panels (the restarted one runs in a session of its own).
panels() {
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$app/quelder8" ] || continue
    pid="${exe#/proc/}"
    echo "${pid%/exe}"
  done
}
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  for pid in $(panels); do kill "$pid" 2>/dev/null || true; done
  if [ "$keep" = 1 ]; then echo "Složka ukázky zůstala: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { printf '\n== %s\n' "$*"; }

# Everything per-user lies in the throwaway home; the machine's own hive and a running panel
# of the real user are out of reach.
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DOCUMENTS_DIR XDG_DESKTOP_DIR
export XDG_RUNTIME_DIR="$work/run"
export ZEPH_HKLM_HIVE="$work/hklm.db"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbdir="$HOME/.local/share/ZephDict"
site="$work/site"
mkdir -p "$app" "$dbdir" "$site"
tool="$bin/zephtool"

say "Klíč vydavatele"
# The publisher signs every site with its key; the machine (here the throwaway machine hive)
# trusts it, as an administrator sets it with "sudo zephtool reg set". Without a key the panel
# would take whatever the server sends.
key="$work/release.pem"
"$tool" keygen "$key" "$work/release.pub" >/dev/null
"$tool" reg set 'HKLM\Software\Varnholt\Zephlon8' UpdatePublicKey "$(cat "$work/release.pub")"
echo "  veřejný klíč: $(cat "$work/release.pub")"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export ZEPH_UPDATE_SERVER="127.0.0.1:$port"

say "Ukázkové slovníky"
# file, Lang1ID, LangCombination, Name
dictionaries=(
  "anglbas 1 0 BAS Anglicko-český"
  "anglpro 1 0 PRO Anglicko-český technický"
  "nemcsta 2 1 STA Německo-český"
  "francouz 3 2 Francouzsko-český"
  "ruskpro 4 3 PRO Rusko-český"
  "spanbas 5 4 BAS Španělsko-český"
)
newer=(anglbas nemcsta ruskpro)
mkdir -p "$work/db-old" "$work/db-new"
for entry in "${dictionaries[@]}"; do
  read -r file lang comb name <<<"$entry"
  "$bin/make-di8" "$work/db-old/$file.di8" "Lang1ID=$lang" "LangCombination=$comb" "Name=$name" \
    "Date=2007-09-01T00:00:00" "UpdateVer=1"
  echo "  $file.di8: $name, 1.9.2007"
done
for file in "${newer[@]}"; do
  read -r _ lang comb name <<<"$(printf '%s\n' "${dictionaries[@]}" | grep "^$file ")"
  "$bin/make-di8" "$work/db-new/$file.di8" "Lang1ID=$lang" "LangCombination=$comb" "Name=$name" \
    "Date=2008-03-01T00:00:00" "UpdateVer=2" "AvailableDicts=0,1,2,3"
done

say "Starší web: databáze a vydání 8.0.3.0"
# A release is the program folder as installed, without debugging data.
release() {
  mkdir -p "$2"
  for program in quelder8 didi zephtool patcher nusetup; do
    objcopy --strip-debug "$bin/$program" "$2/$program"
    "$tool" stamp-version "$2/$program" "$1" >/dev/null
  done
}
release 8.0.3.0 "$work/release-old"
"$tool" publish-databases "$site" "$work"/db-old/*.di8 --key "$key"
"$tool" publish-app "$site" --from "$work/release-old" --server "$ZEPH_UPDATE_SERVER" --key "$key"

say "Instalace panelu ze staršího webu do $app"
for file in "$site"/updates/zeph/app/8.0.3.0/*; do
  name="$(basename "$file")"
  install -m 0755 "$file" "$app/${name%_NEW}"
done
for package in "$site"/updates/zeph/db/*.dzp; do
  "$tool" unpack "$package" "$dbdir" >/dev/null
done
# The panel lists the databases of its folder once, without a window.
QT_QPA_PLATFORM=offscreen ZEPH_QUIT_AFTER_SHOW=1 "$app/quelder8" /reload >/dev/null 2>&1 || true
ls -l "$app" "$dbdir" | sed 's/^/  /'

say "Novější web: tři novější databáze, panel a pomocník 8.0.4.0 jako opravy"
cp -a "$work/release-old" "$work/release-new"
# The panel and its updater helper carry the new release's version, as in a real release.
for program in quelder8 nusetup; do
  "$tool" stamp-version "$work/release-new/$program" 8.0.4.0 >/dev/null
done
printf '%s\r\n' "Zephlon 8 – ovládací panel 8.0.4.0" "" "- novější slovníky anglicko-český, německo-český a rusko-český" \
  "- panel se aktualizuje opravou, stáhne se jen to, co se změnilo" >"$work/whatsnew.txt"
printf '%s\r\n' "Licenční smlouva ukázky" "" "Tato ukázka slouží jen k vyzkoušení aktualizace." >"$work/licence.txt"
"$tool" publish-databases "$site" "$work"/db-new/*.di8 --key "$key"
"$tool" publish-app "$site" --from "$work/release-new" --previous "$work/release-old" \
  --whats-new "$work/whatsnew.txt" --licence "$work/licence.txt" --server "$ZEPH_UPDATE_SERVER" --level 19 --key "$key"

say "Web na http://$ZEPH_UPDATE_SERVER/ (nginx)"
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/plain txt; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        root $site;
    }
}
EOF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>>"$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://$ZEPH_UPDATE_SERVER/updates/zeph/update.inf" && break
  sleep 0.1
done
curl -sf -o /dev/null "http://$ZEPH_UPDATE_SERVER/updates/zeph/update.inf" ||
  { echo "demo: nginx se nespustil:" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

# What is installed now, to compare afterwards.
snapshot() {
  for file in "$app"/*; do
    printf '  %-10s %s  %s\n' "$(basename "$file")" "$("$tool" version "$file")" "$(sha256sum "$file" | cut -c1-16)"
  done
  for db in "$dbdir"/*.di8; do
    printf '  %-12s %s\n' "$(basename "$db")" "$("$tool" di8 "$db" | grep -E '^Date')"
  done
}
before="$(snapshot)"

wait_for_panel_version() {
  for _ in $(seq 300); do
    [ "$("$tool" version "$app/quelder8")" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

if [ "$headless" = 1 ]; then
  say "Aktualizace databází (zephtool update-databases)"
  "$app/zephtool" update-databases --server "$ZEPH_UPDATE_SERVER" --folder "$dbdir"
  say "Aktualizace programu (zephtool app-update --yes)"
  # The restarted panel shows itself once, off screen, and ends.
  (cd "$app" && QT_QPA_PLATFORM=offscreen ZEPH_QUIT_AFTER_SHOW=1 ./zephtool app-update --yes \
    --url "http://$ZEPH_UPDATE_SERVER/updates/zeph/update.inf" --log "$work/NUPDATE.LOG") | sed 's/^/  /'
  wait_for_panel_version 8.0.4.0 || true
else
  say "Panel: otevřete stránku Aktualizace a stiskněte Aktualizovat"
  "$app/quelder8" "${panel_args[@]}" &
  wait $! || true
  # nusetup installs the new panel and starts it: the demo ends when that one is closed too.
  for _ in $(seq 100); do [ -n "$(panels)" ] && break; sleep 0.1; done
  while [ -n "$(panels)" ]; do sleep 1; done
fi

say "Co se změnilo"
after="$(snapshot)"
diff <(echo "$before") <(echo "$after") | sed -n 's/^> /  nyní: /p; s/^< /  dříve:/p' || true
ls "$dbdir" | sed 's/^/  /'

if [ "$headless" = 1 ]; then
  failed=0
  check() { if eval "$2"; then echo "  ok: $1"; else echo "  CHYBA: $1"; failed=1; fi; }
  check "panel 8.0.4.0" '[ "$("$tool" version "$app/quelder8")" = 8.0.4.0 ]'
  check "panel shodný s novým vydáním" 'cmp -s "$app/quelder8" "$work/release-new/quelder8"'
  check "panel spustitelný" '[ -x "$app/quelder8" ]'
  for file in "${newer[@]}"; do
    check "$file.di8 nahrazena novější" 'cmp -s "$dbdir/$file.di8" "$work/db-new/$file.di8"'
    check "$file.old záloha starší" 'cmp -s "$dbdir/$file.old" "$work/db-old/$file.di8"'
  done
  check "ostatní databáze beze změny" 'cmp -s "$dbdir/spanbas.di8" "$work/db-old/spanbas.di8"'
  for signed in updatedb.dzp update.inf; do
    check "$signed podepsán klíčem vydavatele" \
      '"$tool" verify-signature --key "$work/release.pub" "$site/updates/zeph/$signed" >/dev/null'
  done
  check "podpisy staženy a ověřeny" \
    'grep -q "GET /updates/zeph/updatedb.dzp.sig" "$work/nginx/access.log" && grep -q "GET /updates/zeph/update.inf.sig" "$work/nginx/access.log"'
  fetched="$(grep -o 'GET /updates/zeph/app/[^ ]*' "$work/nginx/access.log" | sort -u | tr '\n' ' ')"
  check "z programu staženy jen opravy panelu a pomocníka (a texty)" \
    '[ "$fetched" = "GET /updates/zeph/app/8.0.4.0/licence.txt GET /updates/zeph/app/8.0.4.0/nusetup.pat GET /updates/zeph/app/8.0.4.0/quelder8.pat GET /updates/zeph/app/8.0.4.0/whatsnew.txt " ]'
  exit "$failed"
fi
