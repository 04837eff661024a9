#!/bin/sh
# Starts an OpenSSH sshd on 127.0.0.1 with a private configuration in DIR:
# a fresh host key (DIR/host_ed25519), key sign-in for the current user from
# DIR/authorized_keys, TCP and agent forwarding on, no PAM. Prints the port on
# the first line of standard output once the server listens, and its process
# id on the second; the server runs in the foreground of that process (-D) and
# logs to DIR/sshd.log. Stop it by its process id.
# SSHD_SFTP names the sftp subsystem (default internal-sftp). SSHD_KBDINT=1
# offers keyboard-interactive sign-in through PAM (its password question). Sessions get
# DIR/home, an empty folder, as HOME (their working folder stays the user's
# own): the user's shell start-up files are not run, as a version manager's
# init there cost every remote command seconds, and its lock, left behind by a
# shell killed while holding it, held every later shell for a minute.
#   sshd.sh DIR
set -eu
dir=$1
mkdir -p "$dir"
[ -f "$dir/host_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -f "$dir/host_ed25519"
touch "$dir/authorized_keys"
mkdir -p -m 0700 "$dir/home"
# Privilege separation needs its empty folder, as the system service makes it.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
kbdint=no
[ "${SSHD_KBDINT:-0}" != 1 ] || kbdint=yes
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $dir/host_ed25519
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication $kbdint
PermitRootLogin yes
StrictModes no
UsePAM $kbdint
AllowTcpForwarding yes
AllowAgentForwarding yes
PermitTTY yes
X11Forwarding no
PrintMotd no
PrintLastLog no
Subsystem sftp ${SSHD_SFTP:-internal-sftp}
SetEnv HOME=$dir/home
LogLevel DEBUG1
CONF
/usr/sbin/sshd -D -e -f "$dir/sshd_config" </dev/null >/dev/null 2>"$dir/sshd.log" &
pid=$!
i=0
until python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null; do
  i=$((i+1))
  if [ $i -gt 100 ] || ! kill -0 $pid 2>/dev/null; then cat "$dir/sshd.log" >&2; exit 1; fi
  sleep 0.05
done
echo "$port"
echo "$pid"
