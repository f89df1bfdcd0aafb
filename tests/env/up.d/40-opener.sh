# A recorder as the default handler of web, mail and phone URLs: it appends each URL it is given to
# $VOCARIA_OPENED_URLS, one per line, so tests see what the URL opener launched without a browser.
export VOCARIA_OPENED_URLS="$VOCARIA_ENV_DIR/opened-urls.txt"
: >"$VOCARIA_OPENED_URLS"
mkdir -p "$XDG_DATA_HOME/applications" "$VOCARIA_ENV_DIR/bin"
cat >"$VOCARIA_ENV_DIR/bin/vocaria-url-recorder" <<RECORDER
#!/bin/sh
for url in "\$@"; do printf '%s\n' "\$url" >>"$VOCARIA_OPENED_URLS"; done
RECORDER
chmod +x "$VOCARIA_ENV_DIR/bin/vocaria-url-recorder"
cat >"$XDG_DATA_HOME/applications/vocaria-url-recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=URL recorder
Exec=$VOCARIA_ENV_DIR/bin/vocaria-url-recorder %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;
NoDisplay=true
DESKTOP
# Other pieces may register handlers of their own in the same file: add ours to its default group.
vocaria_mimeapps="$XDG_CONFIG_HOME/mimeapps.list"
grep -q '^\[Default Applications\]' "$vocaria_mimeapps" 2>/dev/null || printf '[Default Applications]\n' >>"$vocaria_mimeapps"
sed -i '/^\[Default Applications\]/a\
x-scheme-handler/http=vocaria-url-recorder.desktop\
x-scheme-handler/https=vocaria-url-recorder.desktop\
x-scheme-handler/mailto=vocaria-url-recorder.desktop' "$vocaria_mimeapps"
unset vocaria_mimeapps
