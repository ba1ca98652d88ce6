#!/usr/bin/env bash
# Throw-away PostgreSQL 15 and MariaDB servers on loopback for the SQL tests,
# and an icecast2 for the streaming tests.
#
#   eval "$(bash scripts/test-servers.sh start)"   # starts both, prints export lines
#   bash scripts/test-servers.sh stop               # stops both, removes their data
#
# Everything lives below $SKARVEL_TEST_SERVERS_DIR (default /tmp/skarvel-test-servers):
# data directories, sockets, logs, the ODBC configuration and the ports the
# servers took. The test command gives each run a folder of its own, so that
# two runs on one machine never meet: ports not set by SKARVEL_TEST_PG_PORT,
# SKARVEL_TEST_MARIADB_PORT or SKARVEL_TEST_ICECAST_PORT are chosen free at
# the first start and kept in the folder. "start" is idempotent: servers that
# already answer are left running. Only the export lines go to stdout;
# progress and errors go to stderr.
set -euo pipefail

DIR="${SKARVEL_TEST_SERVERS_DIR:-/tmp/skarvel-test-servers}"
PG_BIN=/usr/lib/postgresql/15/bin
DB=skarvel
DB_USER=skarvel

log() { echo "test-servers: $*" >&2; }

# A loopback port that nobody listens on, with the next one free too
# (icecast2 takes port+1 for Shoutcast sources).
free_port_pair() {
  python3 - <<'PY'
import random, socket
def free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False
for _ in range(200):
    port = random.randrange(20000, 60000, 2)
    if free(port) and free(port + 1):
        print(port)
        break
else:
    raise SystemExit("no free port pair found")
PY
}

# The ports of this folder's servers: given, kept from the first start, or free ones.
choose_ports() {
  if [ -s "$DIR/ports" ]; then
    # shellcheck source=/dev/null
    . "$DIR/ports"
  fi
  PG_PORT="${SKARVEL_TEST_PG_PORT:-${PG_PORT:-$(free_port_pair)}}"
  MY_PORT="${SKARVEL_TEST_MARIADB_PORT:-${MY_PORT:-$(free_port_pair)}}"
  ICE_PORT="${SKARVEL_TEST_ICECAST_PORT:-${ICE_PORT:-$(free_port_pair)}}"
  if [ -d "$DIR" ]; then
    printf 'PG_PORT=%s\nMY_PORT=%s\nICE_PORT=%s\n' "$PG_PORT" "$MY_PORT" "$ICE_PORT" >"$DIR/ports.tmp"
    mv "$DIR/ports.tmp" "$DIR/ports"
  fi
}

# Runs a command as the owner of the server files: initdb and postgres refuse root.
as_owner() {
  local user=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

password() {
  if [ ! -s "$DIR/password" ]; then
    # Hex only, so that no definition or config file needs quoting.
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$DIR/password.tmp"
    mv "$DIR/password.tmp" "$DIR/password"
  fi
  cat "$DIR/password"
}

pg_running() { [ -d "$DIR/pg/data" ] && as_owner "$PG_OWNER" "$PG_BIN/pg_ctl" -D "$DIR/pg/data" status >/dev/null 2>&1; }
my_running() { mariadb-admin --no-defaults --socket="$DIR/mariadb/mysqld.sock" -u "$MY_ADMIN" ping >/dev/null 2>&1; }

start_pg() {
  if pg_running; then
    log "PostgreSQL already running on port $PG_PORT"
    return
  fi
  rm -rf "$DIR/pg"
  mkdir -p "$DIR/pg"
  chown "$PG_OWNER" "$DIR/pg"
  log "initialising PostgreSQL in $DIR/pg"
  as_owner "$PG_OWNER" "$PG_BIN/initdb" -D "$DIR/pg/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$DIR/pg/initdb.log" 2>&1 ||
    { cat "$DIR/pg/initdb.log" >&2; exit 1; }
  # Durability is worthless for throw-away data; speed is not. No autovacuum
  # either: its workers hold the tests' databases open while they are dropped.
  as_owner "$PG_OWNER" "$PG_BIN/pg_ctl" -D "$DIR/pg/data" -l "$DIR/pg/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $PG_PORT -k $DIR/pg -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c autovacuum=off" \
    start >/dev/null || { cat "$DIR/pg/server.log" >&2; exit 1; }
  local psql=("$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$DIR/pg" -p "$PG_PORT" -U postgres -d postgres)
  as_owner "$PG_OWNER" "${psql[@]}" -c "CREATE ROLE $DB_USER LOGIN PASSWORD '$(password)'" >&2
  # A test database is dropped WITH (FORCE), which ends whatever still uses it.
  as_owner "$PG_OWNER" "${psql[@]}" -c "GRANT pg_signal_backend TO $DB_USER" >&2
  as_owner "$PG_OWNER" "${psql[@]}" -c "CREATE DATABASE $DB OWNER $DB_USER ENCODING 'UTF8' TEMPLATE template0" >&2
  log "PostgreSQL ready on 127.0.0.1:$PG_PORT"
}

start_mariadb() {
  if my_running; then
    log "MariaDB already running on port $MY_PORT"
    return
  fi
  rm -rf "$DIR/mariadb"
  mkdir -p "$DIR/mariadb"
  chown "$MY_OWNER" "$DIR/mariadb"
  log "initialising MariaDB in $DIR/mariadb"
  mariadb-install-db --no-defaults --datadir="$DIR/mariadb/data" --user="$MY_OWNER" \
    --auth-root-authentication-method=socket --skip-test-db >"$DIR/mariadb/install.log" 2>&1 ||
    { cat "$DIR/mariadb/install.log" >&2; exit 1; }
  # A certificate of its own, so that clients can ask for TLS; the TLS tests
  # put their own in its place and reload it (FLUSH SSL).
  mkdir -p "$DIR/mariadb/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout "$DIR/mariadb/tls/server-key.pem" \
    -out "$DIR/mariadb/tls/server-cert.pem" >"$DIR/mariadb/tls.log" 2>&1 ||
    { cat "$DIR/mariadb/tls.log" >&2; exit 1; }
  chmod 600 "$DIR/mariadb/tls/server-key.pem"
  chown -R "$MY_OWNER" "$DIR/mariadb/tls"
  # setsid: the server must outlive this script and not share its terminal.
  setsid mariadbd --no-defaults --datadir="$DIR/mariadb/data" --user="$MY_OWNER" \
    --bind-address=127.0.0.1 --port="$MY_PORT" --socket="$DIR/mariadb/mysqld.sock" \
    --ssl-cert="$DIR/mariadb/tls/server-cert.pem" --ssl-key="$DIR/mariadb/tls/server-key.pem" \
    --pid-file="$DIR/mariadb/mariadbd.pid" --log-error="$DIR/mariadb/server.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --skip-log-bin --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --skip-name-resolve \
    </dev/null >/dev/null 2>&1 &
  local i
  for i in $(seq 1 300); do
    my_running && break
    sleep 0.1
  done
  my_running || { cat "$DIR/mariadb/server.log" >&2; exit 1; }
  mariadb --no-defaults --socket="$DIR/mariadb/mysqld.sock" -u "$MY_ADMIN" >&2 <<SQL
CREATE DATABASE $DB CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$(password)';
CREATE USER '$DB_USER'@'localhost' IDENTIFIED BY '$(password)';
GRANT ALL ON $DB.* TO '$DB_USER'@'127.0.0.1';
GRANT ALL ON $DB.* TO '$DB_USER'@'localhost';
SQL
  log "MariaDB ready on 127.0.0.1:$MY_PORT"
}

# Icecast's secrets are random per run, like the database password. The
# listen socket with a shoutcast mount also opens port+1 for Shoutcast 1
# sources, which land on that mount.
ice_secret() {
  if [ ! -s "$DIR/icecast/$1" ]; then
    od -An -N12 -tx1 /dev/urandom | tr -d ' \n' >"$DIR/icecast/$1.tmp"
    mv "$DIR/icecast/$1.tmp" "$DIR/icecast/$1"
  fi
  cat "$DIR/icecast/$1"
}

ice_running() { curl -fsS -o /dev/null "http://127.0.0.1:$ICE_PORT/status-json.xsl" 2>/dev/null; }

start_icecast() {
  if ice_running; then
    log "icecast2 already running on port $ICE_PORT"
    return
  fi
  rm -rf "$DIR/icecast"
  mkdir -p "$DIR/icecast/log"
  local owner=""
  # icecast2 refuses to run as root; it drops to its own user then.
  if [ "$(id -u)" -eq 0 ]; then
    owner="<security><changeowner><user>icecast2</user><group>icecast</group></changeowner></security>"
    chown -R icecast2 "$DIR/icecast/log"
  fi
  cat >"$DIR/icecast/icecast.xml.tmp" <<XML
<icecast>
  <location>loopback</location>
  <admin>skarvel@localhost</admin>
  <limits><clients>200</clients><sources>40</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
  <authentication>
    <source-password>$(ice_secret source)</source-password>
    <relay-password>$(ice_secret relay)</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>$(ice_secret admin)</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$ICE_PORT</port><bind-address>127.0.0.1</bind-address>
    <shoutcast-mount>/shoutcast</shoutcast-mount></listen-socket>
  <fileserve>1</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$DIR/icecast/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  $owner
</icecast>
XML
  mv "$DIR/icecast/icecast.xml.tmp" "$DIR/icecast/icecast.xml"
  # icecast2 itself can die of a double free under the parallel streaming
  # tests (sources and admin requests on one mount at once): it is started
  # again at once, so that one crash fails at most the test it met.
  setsid bash -c 'while :; do icecast2 -c "$1"; echo "icecast2 ended ($?); started again" >&2; sleep 0.2; done' \
    _ "$DIR/icecast/icecast.xml" </dev/null >"$DIR/icecast/stdout.log" 2>&1 &
  echo $! >"$DIR/icecast/icecast.pid"
  local i
  for i in $(seq 1 100); do
    ice_running && break
    sleep 0.1
  done
  ice_running || { cat "$DIR/icecast/stdout.log" "$DIR/icecast/log/error.log" >&2 2>/dev/null; exit 1; }
  log "icecast2 ready on 127.0.0.1:$ICE_PORT (Shoutcast 1 sources on $((ICE_PORT + 1)))"
}

# Tests of whole schemas make a database of their own: the test user may
# create databases (PostgreSQL) and those named skarvel_... (MariaDB). Also
# given to servers that were already running.
grant_databases() {
  as_owner "$PG_OWNER" "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$DIR/pg" -p "$PG_PORT" -U postgres -d postgres \
    -c "ALTER ROLE $DB_USER CREATEDB" >&2
  mariadb --no-defaults --socket="$DIR/mariadb/mysqld.sock" -u "$MY_ADMIN" >&2 <<SQL
GRANT ALL ON \`${DB}\\_%\`.* TO '$DB_USER'@'127.0.0.1';
GRANT ALL ON \`${DB}\\_%\`.* TO '$DB_USER'@'localhost';
SQL
}

write_odbc() {
  local driver
  driver=$(dpkg -L odbc-postgresql 2>/dev/null | grep '/psqlodbcw\.so$' | head -n1)
  [ -n "$driver" ] || { log "odbc-postgresql is not installed"; exit 1; }
  cat >"$DIR/odbcinst.ini.tmp" <<INI
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode version)
Driver=$driver
INI
  # BoolsAsChar=0: booleans as SQL_BIT, not as text.
  cat >"$DIR/odbc.ini.tmp" <<INI
[skarvel_pg]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$PG_PORT
Database=$DB
BoolsAsChar=0
INI
  mv "$DIR/odbcinst.ini.tmp" "$DIR/odbcinst.ini"
  mv "$DIR/odbc.ini.tmp" "$DIR/odbc.ini"
}

print_exports() {
  local pw
  pw=$(password)
  echo "export SKARVEL_TEST_SERVERS_DIR='$DIR'"
  echo "export SKARVEL_TEST_PG_PORT='$PG_PORT'"
  echo "export ODBCSYSINI='$DIR'"
  echo "export ODBCINI='$DIR/odbc.ini'"
  echo "export SKARVEL_TEST_PG='DriverID=PG;Server=127.0.0.1;Port=$PG_PORT;Database=$DB;User_name=$DB_USER;Password=$pw'"
  echo "export SKARVEL_TEST_MARIADB='DriverID=MySQL;Server=127.0.0.1;Port=$MY_PORT;Database=$DB;User_name=$DB_USER;Password=$pw;CharacterSet=UTF8'"
  echo "export SKARVEL_TEST_ICECAST_PORT='$ICE_PORT'"
  echo "export SKARVEL_TEST_ICECAST_SHOUTCAST_PORT='$((ICE_PORT + 1))'"
  echo "export SKARVEL_TEST_ICECAST_SOURCE_PASSWORD='$(ice_secret source)'"
  echo "export SKARVEL_TEST_ICECAST_ADMIN_PASSWORD='$(ice_secret admin)'"
  echo "export SKARVEL_TEST_ODBC='DriverID=ODBC;DataSource=skarvel_pg;User_name=$DB_USER;Password=$pw;RDBMS=PostgreSQL'"
}

stop_all() {
  if [ -d "$DIR/pg/data" ]; then
    as_owner "$PG_OWNER" "$PG_BIN/pg_ctl" -D "$DIR/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ -s "$DIR/mariadb/mariadbd.pid" ]; then
    local pid
    pid=$(cat "$DIR/mariadb/mariadbd.pid")
    mariadb-admin --no-defaults --socket="$DIR/mariadb/mysqld.sock" -u "$MY_ADMIN" shutdown >/dev/null 2>&1 ||
      kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  if [ -s "$DIR/icecast/icecast.pid" ]; then
    # The keeper and the server it runs are one process group.
    kill -- "-$(cat "$DIR/icecast/icecast.pid")" 2>/dev/null || true
  fi
  rm -rf "$DIR"
  log "stopped; $DIR removed"
}

if [ "$(id -u)" -eq 0 ]; then
  PG_OWNER=postgres
  MY_OWNER=mysql
  MY_ADMIN=root
else
  PG_OWNER=$(id -un)
  MY_OWNER=$(id -un)
  MY_ADMIN=$(id -un)
fi

case "${1:-}" in
  start)
    [ -x "$PG_BIN/initdb" ] || { log "postgresql-15 is not installed"; exit 1; }
    command -v mariadbd >/dev/null || { log "mariadb-server is not installed"; exit 1; }
    mkdir -p "$DIR"
    chmod 755 "$DIR"
    choose_ports
    start_pg
    start_mariadb
    command -v icecast2 >/dev/null || { log "icecast2 is not installed"; exit 1; }
    start_icecast
    grant_databases
    write_odbc
    print_exports
    ;;
  stop)
    [ -d "$DIR" ] && choose_ports
    stop_all
    ;;
  env)
    [ -s "$DIR/password" ] || { log "not started"; exit 1; }
    choose_ports
    print_exports
    ;;
  *)
    echo "usage: $0 start|stop|env" >&2
    exit 2
    ;;
esac
