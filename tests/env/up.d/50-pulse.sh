# A private sound server whose default source is a test microphone: sound played to the null sink
# "vsink" comes back bit for bit from the source "vmic" (48 kHz, mono, s16le). Tests feed speech with
# `paplay -d vsink say.wav`; PULSE_SERVER points the app and the tools at this server only.
# VOCARIA_TEST_MIC_FORMAT, _RATE, _CHANNELS and _CHANNEL_MAP (PulseAudio's names, "aux0,aux1" or
# "front-left,front-right,lfe") give a microphone of another kind (tests that need one start a server of
# their own with them).
# The server is of the kind the machine has: PulseAudio, or PipeWire with its PulseAudio service
# (pipewire, wireplumber and pipewire-pulse, on a bus of their own); both speak PulseAudio's protocol to
# the app. VOCARIA_TEST_SOUND_SERVER=pulseaudio or pipewire chooses one where both are installed;
# vocaria_pulse_pid is the process that serves that protocol (tests stop or end it to see the app cope).
vocaria_pulse_dir="$VOCARIA_ENV_DIR/pulse"
vocaria_pulse_map=${VOCARIA_TEST_MIC_CHANNEL_MAP:+ channel_map=$VOCARIA_TEST_MIC_CHANNEL_MAP}
mkdir -p "$vocaria_pulse_dir/runtime" "$vocaria_pulse_dir/state" "$vocaria_pulse_dir/config"
chmod 700 "$vocaria_pulse_dir/runtime"
vocaria_pulse_kind=${VOCARIA_TEST_SOUND_SERVER:-}
if [ -z "$vocaria_pulse_kind" ]; then
  vocaria_pulse_kind=pulseaudio
  command -v pulseaudio >/dev/null 2>&1 || ! command -v pipewire-pulse >/dev/null 2>&1 || vocaria_pulse_kind=pipewire
fi

if [ "$vocaria_pulse_kind" = pipewire ]; then
  # PipeWire's session manager wants a session bus; a bus of its own lets a second private server run.
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$vocaria_pulse_dir/bus" >/dev/null 2>&1 &
  vocaria_pulse_bus_pid=$!
  vocaria_env_on_down "kill $vocaria_pulse_bus_pid 2>/dev/null; wait $vocaria_pulse_bus_pid 2>/dev/null"
  for _ in $(seq 1 400); do
    [ -s "$vocaria_pulse_dir/bus" ] && break
    sleep 0.05
  done
  vocaria_pulse_pids=()
  for vocaria_pulse_program in pipewire wireplumber pipewire-pulse; do
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$vocaria_pulse_dir/bus") DISPLAY='' \
      XDG_RUNTIME_DIR="$vocaria_pulse_dir/runtime" PIPEWIRE_RUNTIME_DIR="$vocaria_pulse_dir/runtime" \
      XDG_STATE_HOME="$vocaria_pulse_dir/state" XDG_CONFIG_HOME="$vocaria_pulse_dir/config" \
      "$vocaria_pulse_program" >"$vocaria_pulse_dir/$vocaria_pulse_program.log" 2>&1 &
    vocaria_pulse_pids+=($!)
    vocaria_env_on_down "kill $! 2>/dev/null; wait $! 2>/dev/null"
    # The session manager and the PulseAudio service connect to the core once: start them after it
    # listens (up to 20 s on a loaded machine).
    for _ in $(seq 1 400); do
      [ "$vocaria_pulse_program" != pipewire ] || [ -S "$vocaria_pulse_dir/runtime/pipewire-0" ] && break
      sleep 0.05
    done
  done
  vocaria_pulse_pid=${vocaria_pulse_pids[2]}
  export PULSE_SERVER="unix:$vocaria_pulse_dir/runtime/pulse/native"
else
  cat >"$vocaria_pulse_dir/fixture.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$vocaria_pulse_dir/runtime/native
load-module module-null-sink sink_name=vsink rate=${VOCARIA_TEST_MIC_RATE:-48000} channels=${VOCARIA_TEST_MIC_CHANNELS:-1} format=${VOCARIA_TEST_MIC_FORMAT:-s16le}$vocaria_pulse_map
load-module module-remap-source source_name=vmic master=vsink.monitor$vocaria_pulse_map
set-default-source vmic
set-default-sink vsink
PA
  # No session bus for the server: it would claim the bus name of the audio server there, and a second
  # private server (tests that need a microphone of another kind) could not start.
  DBUS_SESSION_BUS_ADDRESS=disabled: DISPLAY= \
    XDG_RUNTIME_DIR="$vocaria_pulse_dir/runtime" PULSE_RUNTIME_PATH="$vocaria_pulse_dir/runtime" \
    PULSE_STATE_PATH="$vocaria_pulse_dir/state" XDG_CONFIG_HOME="$vocaria_pulse_dir/config" \
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$vocaria_pulse_dir/fixture.pa" \
    >"$vocaria_pulse_dir/pulseaudio.log" 2>&1 &
  vocaria_pulse_pid=$!
  vocaria_env_on_down "kill $vocaria_pulse_pid 2>/dev/null; wait $vocaria_pulse_pid 2>/dev/null"
  export PULSE_SERVER="unix:$vocaria_pulse_dir/runtime/native"
fi
for _ in $(seq 1 400); do  # up to 20 s and more: a loaded machine starts it slowly
  pactl info >/dev/null 2>&1 && break
  kill -0 "$vocaria_pulse_pid" 2>/dev/null || break
  sleep 0.05
done
if pactl info >/dev/null 2>&1 && [ "$vocaria_pulse_kind" = pipewire ]; then
  # The same microphone through PipeWire's PulseAudio service (which keeps samples as floats inside,
  # so 16-bit sound still comes back bit for bit). Its null sink does not read ahead: no keeper needed.
  vocaria_pulse_spec="rate=${VOCARIA_TEST_MIC_RATE:-48000} channels=${VOCARIA_TEST_MIC_CHANNELS:-1}$vocaria_pulse_map"
  # shellcheck disable=SC2086 # the value is several module arguments
  if ! pactl load-module module-null-sink sink_name=vsink format=${VOCARIA_TEST_MIC_FORMAT:-s16le} $vocaria_pulse_spec >/dev/null ||
    ! pactl load-module module-remap-source source_name=vmic master=vsink.monitor $vocaria_pulse_spec >/dev/null; then
    echo "the PipeWire test microphone could not be made" >&2
    cat "$vocaria_pulse_dir"/*.log >&2
  fi
  # The session manager picks defaults of its own as nodes appear: set ours until they hold.
  for _ in $(seq 1 400); do
    pactl set-default-source vmic 2>/dev/null && pactl set-default-sink vsink 2>/dev/null
    [ "$(pactl get-default-source 2>/dev/null)" = vmic ] && [ "$(pactl get-default-sink 2>/dev/null)" = vsink ] && break
    sleep 0.05
  done
elif pactl info >/dev/null 2>&1; then
  # An idle null sink reads two seconds ahead; one reader kept on its monitor keeps it at the live
  # edge, so recordings start with what is played now.
  parec --latency-msec=10 -d vsink.monitor >/dev/null 2>&1 &
  vocaria_pulse_keeper_pid=$!
  vocaria_env_on_down "kill $vocaria_pulse_keeper_pid 2>/dev/null; wait $vocaria_pulse_keeper_pid 2>/dev/null"
  sleep 2.5
else
  echo "the test sound server ($vocaria_pulse_kind) did not start" >&2
  cat "$vocaria_pulse_dir"/*.log >&2
fi
