#!/usr/bin/env bash
# Publish your first update, from an empty folder, with vantrel-pack alone.
# docs/PUBLISHING.md walks through these steps one by one; this script is the
# same walk-through in one piece, and a test runs it so it stays true.
#
# Run it in an empty folder:
#   mkdir /tmp/first-update && cd /tmp/first-update && /path/to/vantrel/docs/publish-first-update.sh
#
# What it uses (defaults: the repository's own build after `make demo`):
#   VANTREL_BIN   folder holding vantrel-pack and vantrel-player   (build/default/bin)
#   MODULE        your hot-update module, "Remote.dll"              (build/default/demo/Remote.dll)
#   CONTENT       your game's resource folder                       (samples/demo/package)
#   RESOURCES     the built-in resources your app ships, with "UI/PatchWindow" (samples/demo/resources)
#   YES=1         answer the download prompt at once (default: Enter answers it)
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
VANTREL_BIN=${VANTREL_BIN:-$REPO/build/default/bin}
MODULE=${MODULE:-$REPO/build/default/demo/Remote.dll}
CONTENT=${CONTENT:-$REPO/samples/demo/package}
RESOURCES=${RESOURCES:-$REPO/samples/demo/resources}
PACK=$VANTREL_BIN/vantrel-pack
PLAYER=$VANTREL_BIN/vantrel-player
for f in "$PACK" "$PLAYER" "$MODULE" "$CONTENT" "$RESOURCES"; do
  [ -e "$f" ] || { echo "publish: $f is missing (run 'make demo' once, or set the variable)" >&2; exit 1; }
done
if [ -n "$(ls -A .)" ]; then
  echo "publish: run this in an empty folder; $(pwd) is not empty" >&2
  exit 1
fi

step() { printf '\n== %s\n' "$*"; }

# The app's numbers. The app id names the app on the boot server and on the
# resource host; the package name is the one the start scene patches.
APP_ID=1
PACKAGE=DefaultPackage
PLATFORM=PC   # the folder of this platform: PC, Android, Ios or WebGL

step "1. Make the signing key (once per game; keep release.pem secret, ship release.pem.pub's text in the app)"
mkdir -p keys
"$PACK" keygen --out keys/release.pem
PUBKEY=$(tr -d ' \n' < keys/release.pem.pub)

step "2. Build the version the app ships with, 1.0.0, into the app's shipped packages"
mkdir -p src
cp -r "$CONTENT" src/1.0.0
cp "$MODULE" src/1.0.0/Remote.dll
"$PACK" build --source src/1.0.0 --name "$PACKAGE" --version 1.0.0 \
  --out "app/Packages/$PACKAGE" --key keys/release.pem

step "3. Build the update, 1.0.1: one file changed, one added"
cp -r src/1.0.0 src/1.0.1
mkdir -p src/1.0.1/Config
echo "Our first update." > src/1.0.1/Config/notice.txt
echo "added in 1.0.1" > src/1.0.1/Config/changes.txt
# The update goes where the client looks: <host>/QvRes/<platform>/<appID>/.
"$PACK" build --source src/1.0.1 --name "$PACKAGE" --version 1.0.1 \
  --out "server/QvRes/$PLATFORM/$APP_ID" --key keys/release.pem

step "4. Check what will be published: the signature and every file, then what changed since the shipped version"
"$PACK" verify --dir "server/QvRes/$PLATFORM/$APP_ID" --name "$PACKAGE" --version 1.0.1 --pubkey keys/release.pem.pub
"$PACK" diff "app/Packages/$PACKAGE" "server/QvRes/$PLATFORM/$APP_ID" --name "$PACKAGE"

step "5. Serve it (a real team copies server/ to its CDN or web server instead)"
# The boot reply: the game's boot server answers GET <bootUrl><appID> with it.
# "cdn" is the resource host; left empty, the app's defaultHostServer is used.
cat > boot.json <<'EOF'
{
  "serverUrl": "",
  "cdn": "",
  "notice": "Hello from the first update",
  "host": "first-update"
}
EOF
"$PACK" serve --root server --port 0 --boot-reply boot.json > serve.log 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true; wait $SERVER 2>/dev/null || true' EXIT
trap 'exit 143' TERM INT
URL=
for _ in $(seq 1 200); do
  URL=$(sed -n 's/^listening on //p' serve.log | head -n1)
  [ -n "$URL" ] && break
  kill -0 $SERVER 2>/dev/null || { cat serve.log >&2; exit 1; }
  sleep 0.05
done
[ -n "$URL" ] || { echo "publish: the server did not start" >&2; cat serve.log >&2; exit 1; }
echo "serving $(pwd)/server at $URL"

step "6. Run the app: its start scene names the boot server, the resource host and the public key"
cat > app/Start.json <<EOF
{
  "scene": "Start",
  "objects": [
    {
      "name": "Boot",
      "components": [
        { "type": "GameConfig", "fields": { "bootUrl": "$URL/boot/", "appID": $APP_ID } },
        { "type": "AppSettings",
          "fields": { "defaultHostServer": "$URL", "manifestPublicKey": "$PUBKEY",
                      "shippedRoot": "$(pwd)/app/Packages" } },
        { "type": "Boot", "fields": { "waitTime": 0, "PlayMode": "HostPlayMode" } }
      ]
    }
  ]
}
EOF
args=(--scene app/Start.json --resources "$RESOURCES" --headless --exit-after-startup)
[ -n "${YES:-}" ] && args+=(--yes)
# Everything the app keeps on the device (the package cache) goes under VANTREL_DATA_DIR.
VANTREL_DATA_DIR="$(pwd)/device" "$PLAYER" "${args[@]}"
