# A private X server. -noreset keeps keyboard-layout changes when the last client leaves.
vocaria_x_display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then vocaria_x_display=":$n"; break; fi
done
Xvfb "$vocaria_x_display" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$VOCARIA_ENV_DIR/xvfb.log" 2>&1 &
vocaria_xvfb_pid=$!
vocaria_env_on_down "kill $vocaria_xvfb_pid 2>/dev/null; wait $vocaria_xvfb_pid 2>/dev/null"
export DISPLAY="$vocaria_x_display"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; cat "$VOCARIA_ENV_DIR/xvfb.log" >&2; }
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
