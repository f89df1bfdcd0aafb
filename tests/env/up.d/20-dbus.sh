# A private session bus with the tests' own configuration: only our service folder, so no desktop
# portal or other user service starts behind our back.
mkdir -p "$VOCARIA_ENV_DIR/dbus-services"
cat >"$VOCARIA_ENV_DIR/dbus-session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$VOCARIA_ENV_DIR</listen>
  <servicedir>$VOCARIA_ENV_DIR/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
vocaria_dbus_out=$(dbus-daemon --config-file="$VOCARIA_ENV_DIR/dbus-session.conf" --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(echo "$vocaria_dbus_out" | sed -n 1p)
vocaria_dbus_pid=$(echo "$vocaria_dbus_out" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS
vocaria_env_on_down "kill $vocaria_dbus_pid 2>/dev/null"
