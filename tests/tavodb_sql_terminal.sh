#!/bin/sh
# The interactive shell of tavodb-sql in a real terminal (tmux): the prompt,
# the continuation prompt, statements run as they are completed (a trigger
# only at its END;), the dot commands (.headers taking effect), a failure
# that the shell survives, the end of input running an unfinished statement,
# and .quit; line editing and history (Up recalls, also a line of an earlier
# session, from the history file in the home folder; Ctrl+L clears the
# screen), Ctrl+C dropping a half-typed statement and stopping a running
# one, the prompt kept. The screen is compared line by line, so it holds
# no escape sequence the shell did not turn into what it means.
#
# Usage: tavodb_sql_terminal.sh TOOL VERSION WORK_DIR   (exit 77: no tmux, skipped)
set -eu
tool=$1
version=$2
work=$3
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
export LC_ALL=C.UTF-8
# A private tmux server per session, apart from any other on the machine.
sessions=0
socket=
t() { tmux -u -S "$socket" "$@"; }
stop() { [ -z "$socket" ] || t kill-server >/dev/null 2>&1 || true; }
trap stop EXIT

"$tool" --create "$work/shop.db" "CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT)" \
    "CREATE INDEX item_name ON item(name)" "INSERT INTO item(name) VALUES('Grüße'), ('日本')" >/dev/null

screen() { t capture-pane -p -t shell | sed -e 's/[[:space:]]*$//' | awk 'NF { last = NR } { line[NR] = $0 } END { for (i = 1; i <= last; i++) print line[i] }'; }

# wait_for TEXT: until the screen's last line holding anything is TEXT (10 s at most).
wait_for() {
    i=0
    while [ "$(screen | tail -n 1)" != "$1" ]; do
        i=$((i + 1))
        if [ $i -gt 100 ]; then
            echo "the screen never ended with '$1':" >&2
            screen >&2
            exit 1
        fi
        sleep 0.1
    done
}

# type LINE EXPECTED-LAST-LINE: types LINE and Enter, then waits.
type_line() {
    keys=$1
    case $keys in *';') keys="${keys%;}\\;" ;; esac  # tmux reads a final ';' as its own separator
    t send-keys -t shell -l "$keys"
    t send-keys -t shell Enter
    wait_for "$2"
}

# start: the shell on shop.db in a fresh 120x40 terminal; its exit status
# shows when it ends.
start() {
    stop
    sessions=$((sessions + 1))
    socket="$work/tmux-$sessions.socket"
    # The home folder is the work folder's: the history file lands there.
    t new-session -d -s shell -x 120 -y 40 "cd '$work' && HOME='$work' '$tool' shop.db; echo \"[exit \$?]\"; sleep 60"
    wait_for "tavodb>"
}

# expect_screen: the screen equals standard input (@VERSION@: the version).
# The terminal echoes every Ctrl+C press, also one that came too early and
# was pressed again (below): a line of presses alone counts as one.
expect_screen() {
    screen | sed -e 's/^\(\^C\)\{2,\}$/^C/' >"$work/screen.txt"
    if ! sed "s/@VERSION@/$version/" | diff -u - "$work/screen.txt"; then
        echo "the terminal did not show what was expected (- expected, + shown)" >&2
        exit 1
    fi
}

start
type_line "SELECT id," "   ...>"
type_line "  name FROM item ORDER BY id;" "tavodb>"
type_line ".tables" "tavodb>"
type_line ".schema ITEM" "tavodb>"
type_line ".mode CSV" "tavodb>"
type_line "SELECT 1, 'a'; SELECT" "   ...>"
type_line "2;" "tavodb>"
type_line ".headers on" "tavodb>"
type_line ".headers" "tavodb>"
type_line "SELECT * FROM nope;" "tavodb>"
type_line ".frobnicate" "tavodb>"
type_line "SELECT 'unfinished'" "   ...>"
t send-keys -t shell C-d
wait_for "[exit 0]"
expect_screen <<'SCREEN'
tavodb-sql @VERSION@ on shop.db
Statements end with ';'. ".help" lists the commands, ".quit" leaves.
tavodb> SELECT id,
   ...>   name FROM item ORDER BY id;
id  name
--  -----
1   Grüße
2   日本
tavodb> .tables
item
tavodb> .schema ITEM
CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT);
CREATE INDEX item_name ON item(name);
tavodb> .mode CSV
tavodb> SELECT 1, 'a'; SELECT
1,a
   ...> 2;
2
tavodb> .headers on
tavodb> .headers
on
tavodb> SELECT * FROM nope;
tavodb-sql: no such table: nope
  line 10: SELECT * FROM nope;
tavodb> .frobnicate
tavodb-sql: unknown command '.frobnicate' (try .help)
tavodb> SELECT 'unfinished'
   ...> ^D
"'unfinished'"
unfinished
[exit 0]
SCREEN

start
type_line ".help" "tavodb>"
type_line ".quit" "[exit 0]"
expect_screen <<'SCREEN'
tavodb-sql @VERSION@ on shop.db
Statements end with ';'. ".help" lists the commands, ".quit" leaves.
tavodb> .help
Statements end with ';' and run as soon as one is complete; the end of
input (Ctrl+D; Ctrl+Z, Enter on Windows) runs an unfinished one. Ctrl+C
stops a running statement, or drops one half typed.
.headers on|off         column names before the rows (also .header)
.mode [MODE] [TABLE]    the output mode (none: which; TABLE: insert's)
.separator COL [ROW]    the separators of cells and of rows
.nullvalue TEXT         print NULL as TEXT
.width [N]...           column widths (column, box, table, markdown)
.show                   the current settings
.tables [PATTERN]       the tables and views LIKE PATTERN, in columns
.schema [PATTERN]       the CREATE statements of the tables LIKE PATTERN
.indexes [TABLE]        the indexes (of the tables LIKE TABLE; also .indices)
.databases              the attached databases and their files
.output [FILE]          results to FILE (none: to standard output again)
.once FILE              the next statement's results to FILE
.open [--readonly] FILE close this database and open FILE
.dump [PATTERN]...      the database (its tables LIKE PATTERN) as SQL
.import [--csv] [--skip N] FILE TABLE
                        the rows of a csv file into TABLE
.backup [DB] FILE       copy the database (DB: an attached one) to FILE
.restore [DB] FILE      replace the database by the one in FILE
.read FILE              run the statements and commands of FILE
.bail on|off            stop a script at its first failure
.echo on|off            print each line of input before it runs
.timer on|off           the time each line's statements took
.changes on|off         the rows each line's statements changed
.print [TEXT]...        print the texts, parted by blanks
.exit [CODE]            leave with exit status CODE (0)
.quit                   leave
.help                   this text
MODE is one of aligned, list, csv, tabs, tsv, line, column, box, table,
markdown, html, insert, quote, ascii, json (tavodb-sql --help says what each
writes)
tavodb> .quit
[exit 0]
SCREEN

# A trigger typed line by line: its body's statements, the first ending in a
# column called end, do not end it; its END; does.
start
type_line "CREATE TABLE span(id INTEGER PRIMARY KEY, len INTEGER, end INTEGER);" "tavodb>"
type_line "CREATE TRIGGER grow AFTER INSERT ON span BEGIN" "   ...>"
type_line "  UPDATE span SET len = len WHERE id = new.end;" "   ...>"
type_line "  UPDATE span SET len = 2 WHERE id = new.id;" "   ...>"
type_line "END;" "tavodb>"
type_line "INSERT INTO span(id, len, end) VALUES(1, 0, 1);" "tavodb>"
type_line "SELECT len FROM span;" "tavodb>"
type_line ".quit" "[exit 0]"
expect_screen <<'SCREEN'
tavodb-sql @VERSION@ on shop.db
Statements end with ';'. ".help" lists the commands, ".quit" leaves.
tavodb> CREATE TABLE span(id INTEGER PRIMARY KEY, len INTEGER, end INTEGER);
tavodb> CREATE TRIGGER grow AFTER INSERT ON span BEGIN
   ...>   UPDATE span SET len = len WHERE id = new.end;
   ...>   UPDATE span SET len = 2 WHERE id = new.id;
   ...> END;
tavodb> INSERT INTO span(id, len, end) VALUES(1, 0, 1);
tavodb> SELECT len FROM span;
len
---
2
tavodb> .quit
[exit 0]
SCREEN

# Line editing and Ctrl+C.
rm -f "$work/.tavodb_sql_history"
start
type_line "SELECT 1 AS one;" "tavodb>"
t send-keys -t shell Up
t send-keys -t shell Enter
wait_for "tavodb>"
type_line "SELECT 2," "   ...>"
t send-keys -t shell -l "half"
t send-keys -t shell C-c
wait_for "tavodb>"
type_line "SELECT 3 AS three;" "tavodb>"
type_line "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c;" \
    "tavodb> WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c;"
# A press that comes before the statement has begun is not counted: press
# again until the prompt is back.
presses=0
until [ "$(screen | tail -n 1)" = "tavodb>" ]; do
    presses=$((presses + 1))
    if [ $presses -gt 2 ]; then
        echo "Ctrl+C did not stop the statement:" >&2
        screen >&2
        exit 1
    fi
    t send-keys -t shell C-c
    sleep 1
done
type_line "SELECT 4 AS four;" "tavodb>"
expect_screen <<'SCREEN'
tavodb-sql @VERSION@ on shop.db
Statements end with ';'. ".help" lists the commands, ".quit" leaves.
tavodb> SELECT 1 AS one;
one
---
1
tavodb> SELECT 1 AS one;

one
---
1
tavodb> SELECT 2,
   ...> half^C
tavodb> SELECT 3 AS three;

three
-----
3
tavodb> WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c;
^C
tavodb-sql: interrupted
  line 5: WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c;
tavodb> SELECT 4 AS four;

four
----
4
tavodb>
SCREEN
t send-keys -t shell C-l
wait_for "tavodb>"
type_line "SELECT 5;" "tavodb>"
t send-keys -t shell C-d
wait_for "[exit 0]"
expect_screen <<'SCREEN'
tavodb> SELECT 5;

5
-
5
tavodb> ^D
[exit 0]
SCREEN

# The history file: its owner's alone, a line per entry.
history="$work/.tavodb_sql_history"
[ "$(stat -c %a "$history")" = 600 ] || { echo "the history file is not 0600: $(stat -c %a "$history")" >&2; exit 1; }
grep -qx 'SELECT\\0403\\040AS\\040three;' "$history" || { echo "the history file lacks a line:" >&2; cat "$history" >&2; exit 1; }

# A new session recalls the lines of the last.
start
t send-keys -t shell Up
t send-keys -t shell Enter
wait_for "tavodb>"
type_line ".quit" "[exit 0]"
expect_screen <<'SCREEN'
tavodb-sql @VERSION@ on shop.db
Statements end with ';'. ".help" lists the commands, ".quit" leaves.
tavodb> SELECT 5;
5
-
5
tavodb> .quit
[exit 0]
SCREEN
