# The channel of the demo carried over RDP (sourced by scripts/demo when
# QUORVEX_DEMO_CHANNEL=rdp): the add-in is placed where xfreerdp loads it, rdpsim (a
# server on libfreerdp-server) listens on loopback, and xfreerdp on a private X server
# connects to it with /vc:ctxqvrx; the driver runs inside xfreerdp.
# Needs: bin, demo. Sets: host_pid (rdpsim), rdp_client_pid, rdp_x_pid. None of them keeps the
# demo's CUPS control pipe (descriptor 7) open.

rdp_addin_dir="$(pkg-config --variable=libdir freerdp2)/freerdp2"
rdp_addin="$rdp_addin_dir/libctxqvrx-client.so"
rdp_placed=""
rdp_saved=""
rdp_client_pid=""
rdp_x_pid=""

rdp_cleanup() {
  [ -n "$rdp_client_pid" ] && { kill "$rdp_client_pid" 2>/dev/null || true; wait "$rdp_client_pid" 2>/dev/null || true; }
  [ -n "$rdp_x_pid" ] && { kill "$rdp_x_pid" 2>/dev/null || true; wait "$rdp_x_pid" 2>/dev/null || true; }
  [ -n "$rdp_placed" ] && rm -f "$rdp_addin"
  [ -n "$rdp_saved" ] && mv -f "$rdp_saved" "$rdp_addin"
  return 0
}

# Starts the server with the given files and the client; returns once both run.
rdp_start() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "rdp-demo: placing the add-in in $rdp_addin_dir needs root" >&2
    exit 1
  fi
  # One add-in folder for the whole machine: the tests of any build tree, this demo and the
  # bench take turns through one lock file (held on descriptor 6 until the demo ends).
  exec 6>>/tmp/quorvex-rdp-addin.lock
  flock 6
  mkdir -p "$rdp_addin_dir"
  if [ "$(readlink "$rdp_addin" 2>/dev/null)" != "$bin/libctxqvrx-client.so" ]; then
    if [ -e "$rdp_addin" ] || [ -L "$rdp_addin" ]; then
      rdp_saved="$demo/libctxqvrx-client.so.saved"
      mv -f "$rdp_addin" "$rdp_saved"
    fi
    ln -s "$bin/libctxqvrx-client.so" "$rdp_addin"
    rdp_placed=1
  fi
  winpr-makecert -rdp -silent -path "$demo/cert" -n server >"$demo/makecert.out" 2>&1
  # A free loopback port: rdpsim says "listening" once it has one, else it ends at once.
  local port
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 30000))
    ASAN_OPTIONS="detect_leaks=0" "$bin/rdpsim" --cert "$demo/cert/server.crt" --key "$demo/cert/server.key" \
      --port "$port" --hold "${QUORVEX_DEMO_HOLD:-120}" "$@" >"$demo/rdpsim.out" 2>&1 6>&- 7>&- &
    host_pid=$!
    for _ in $(seq 1 200); do
      grep -q '"listening"' "$demo/rdpsim.out" 2>/dev/null && break
      kill -0 "$host_pid" 2>/dev/null || break
      sleep 0.05
    done
    grep -q '"listening"' "$demo/rdpsim.out" && break
    wait "$host_pid" 2>/dev/null || true
    host_pid=""
  done
  if [ -z "$host_pid" ]; then
    cat "$demo/rdpsim.out" >&2
    exit 1
  fi
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$demo/x.display" >/dev/null 2>&1 6>&- 7>&- &
  rdp_x_pid=$!
  for _ in $(seq 1 200); do [ -s "$demo/x.display" ] && break; sleep 0.05; done
  local preload=""
  if ldd "$bin/libctxqvrx-client.so" | grep -q libasan; then
    preload="$(gcc -print-file-name=libasan.so)"
  fi
  DISPLAY=":$(head -n1 "$demo/x.display")" LD_PRELOAD="$preload" xfreerdp "/v:127.0.0.1:$port" /cert:ignore \
    /sec:tls /u:demo /p:demo -clipboard /audio-mode:2 "/vc:ctxqvrx,driver:$bin/vdQuorvex6.dll" \
    >"$demo/xfreerdp.out" 2>&1 6>&- 7>&- &
  rdp_client_pid=$!
}

# Ends the session from the server's side; the client sees it end and closes the channel.
rdp_stop() {
  kill -TERM "$host_pid" 2>/dev/null || true
  wait "$host_pid" || true
  host_pid=""
  for _ in $(seq 1 300); do kill -0 "$rdp_client_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$rdp_client_pid" 2>/dev/null || true
  rdp_client_pid=""
}
