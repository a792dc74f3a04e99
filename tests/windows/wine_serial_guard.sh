# shellcheck shell=bash
# Sourced by every script that runs Wine programs which open COM ports.
#
# A fresh Wine prefix maps the machine's own serial devices into DOS names:
# /dev/ttyS0 becomes COM1 (and AUX leads there too), USB adapters
# (/dev/ttyUSB*, /dev/ttyACM*) further COM ports. A test that opens COMn
# for a port it forgot to map, or probes the ports, would then write to a
# real line of this machine. Wine's device manager makes these links anew
# each time its services start with a new Wine server (deleting them in
# advance, or marking the ports in the registry, does not stop it: it then
# maps the device to the next free COM name). So this keeps a server up (a
# no-op where test_windows.sh already keeps one), brings the services up,
# and only then removes the links, before anything opens a COM port; each
# test then maps only the pseudo-terminals it made itself.
unmap_machine_serial_ports() {
  local link target
  : "${WINEPREFIX:?WINEPREFIX must be set}"
  # At least 60 s past the last Wine program, so that the links stay gone
  # for the whole script.
  wineserver --persistent=60 >/dev/null 2>&1
  "${WINE:-wine}" cmd.exe /c exit >/dev/null 2>&1
  for link in "$WINEPREFIX"/dosdevices/*; do
    [ -L "$link" ] || continue
    target=$(readlink "$link")
    case $target in
      /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM*) rm -f "$link" ;;
    esac
  done
  for link in "$WINEPREFIX"/dosdevices/*; do
    case $(readlink "$link") in
      /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM*)
        echo "wine_serial_guard: $link still leads to a serial line of this machine" >&2
        return 1
        ;;
    esac
  done
}
