"""The vdir accounts against the programs that share the folders: khal, todoman, vdirsyncer with a
radicale server. Each peer runs with its configuration in a fresh temporary home; the server
listens on a free port of 127.0.0.1 and is stopped at the end.

Usage: peers_test.py <pim-helper> <corvio-platform>
"""
import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import base64
import datetime
import zoneinfo

PIM_HELPER = CORVIO_PLATFORM = None
PEER_TIMEOUT = 60  # seconds for one peer command


class PeerCase(unittest.TestCase):
    def setUp(self):
        self._temporary = tempfile.TemporaryDirectory(prefix="corvio-peers-")
        self.home = self._temporary.name
        self.events = os.path.join(self.home, "calendars")
        self.tasks = os.path.join(self.home, "tasks")
        for folder in ("calendars/work", "tasks/errands", "config/khal", "config/todoman", "platform"):
            os.makedirs(os.path.join(self.home, folder))
        with open(os.path.join(self.events, "work", "displayname"), "w") as f:
            f.write("Work\n")
        with open(os.path.join(self.tasks, "errands", "displayname"), "w") as f:
            f.write("Errands\n")
        self.env = {
            "PATH": "/usr/bin:/bin",  # Debian's peers run on Debian's python3
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "CORVIO_PLATFORM_ROOT": os.path.join(self.home, "platform"),
            "TZ": "Europe/Berlin",
            "LANG": "C.UTF-8",
        }
        self._write_peer_configs()
        self.platform("permission", "calendar_events", "status", "3")
        self.platform("permission", "reminders", "status", "3")
        added = json.loads(self.platform("source", "add-vdir", "Mine", "--events", self.events, "--tasks", self.tasks, "--default"))
        self.account = added["identifier"]
        self.work = self.account + "/events/work"

    def tearDown(self):
        self._temporary.cleanup()

    def _write_peer_configs(self):
        with open(os.path.join(self.home, "config/khal/config"), "w") as f:
            f.write(f"""[calendars]
[[work]]
path = {self.events}/work
type = calendar
[locale]
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
local_timezone = Europe/Berlin
default_timezone = Europe/Berlin
[default]
default_calendar = work
""")
        with open(os.path.join(self.home, "config/todoman/config.py"), "w") as f:
            f.write(f'path = "{self.tasks}/*"\ndate_format = "%Y-%m-%d"\ntime_format = "%H:%M"\ndefault_list = "errands"\n')

    def run_peer(self, *command, stdin=None):
        done = subprocess.run(command, env=self.env, input=stdin, capture_output=True, text=True, timeout=PEER_TIMEOUT)
        self.assertEqual(done.returncode, 0, f"{command}: {done.stderr}")
        return done.stdout

    def platform(self, *words):
        return self.run_peer(CORVIO_PLATFORM, *words)

    def pim(self, tool, arguments):
        reply = self.run_peer(PIM_HELPER, stdin=json.dumps({"tool": tool, "arguments": arguments}))
        return json.loads(reply.strip().splitlines()[-1])

    def events_in_may(self):
        reply = self.pim("calendar_info", {"type": "events", "start_date": "2024-05-01", "end_date": "2024-06-01"})
        self.assertIn("output", reply, reply)
        return sorted((e["start_date"], e["title"]) for e in reply["output"]["events"] if e["calendar_id"] == self.work)

    def khal_may(self):
        text = self.run_peer("khal", "list", "--day-format", "", "--format", "{start} {end} {title}", "2024-05-01", "2024-06-01")
        return [line for line in text.splitlines() if line.strip()]

    def work_files(self):
        folder = os.path.join(self.events, "work")
        return sorted(name for name in os.listdir(folder) if name.endswith(".ics"))


class KhalTest(PeerCase):
    def test_events_made_with_khal_are_listed_at_their_instants(self):
        self.run_peer("khal", "new", "-a", "work", "2024-05-06", "09:00", "10:00", "America/New_York", "Dentist")
        self.run_peer("khal", "new", "-a", "work", "2024-05-10", "Holiday")
        self.run_peer("khal", "new", "-a", "work", "-r", "weekly", "--until", "2024-05-23", "2024-05-01", "18:00", "19:00", "Choir")
        self.assertEqual(self.events_in_may(), [
            ("2024-05-01T16:00:00Z", "Choir"),
            ("2024-05-06T13:00:00Z", "Dentist"),  # 09:00 in New York
            ("2024-05-08T16:00:00Z", "Choir"),
            ("2024-05-09T22:00:00Z", "Holiday"),  # all day, from midnight in the current zone
            ("2024-05-15T16:00:00Z", "Choir"),
            ("2024-05-22T16:00:00Z", "Choir"),
        ])

    def test_events_we_make_and_change_show_in_khal(self):
        created = self.pim("calendar_event_create", {
            "title": "Sync", "start_date": "2024-05-06T09:00:00", "end_date": "2024-05-06T10:00:00", "time_zone": "America/New_York",
            "recurrence": {"frequency": "weekly", "occurrence_count": 4}, "alarms": [10]})
        self.assertIn("verification", created, created)
        series = created["output"]["event"]["id"]
        self.pim("calendar_event_create", {"title": "Offsite", "start_date": "2024-05-09", "end_date": "2024-05-10", "all_day": True})
        self.assertEqual(self.khal_may(), [
            "2024-05-06 15:00 2024-05-06 16:00 Sync",
            "2024-05-09 2024-05-09 Offsite",
            "2024-05-13 15:00 2024-05-13 16:00 Sync",
            "2024-05-20 15:00 2024-05-20 16:00 Sync",
            "2024-05-27 15:00 2024-05-27 16:00 Sync",
        ])
        updated = self.pim("calendar_event_update", {"event_id": series, "occurrence_date": "2024-05-13", "title": "Sync (planning)",
                                                     "start_date": "2024-05-13T17:00:00", "end_date": "2024-05-13T18:00:00"})
        self.assertIn("verification", updated, updated)
        deleted = self.pim("calendar_event_delete", {"event_id": series, "occurrence_date": "2024-05-20"})
        self.assertIn("output", deleted, deleted)
        listed = self.khal_may()
        self.assertIn("2024-05-13 23:00 2024-05-14 00:00 Sync (planning)", listed)  # 17:00 in the event's zone
        self.assertFalse(any(line.startswith("2024-05-20") for line in listed), listed)
        self.assertIn("2024-05-27 15:00 2024-05-27 16:00 Sync", listed)

    def test_a_title_change_keeps_every_other_line_of_their_file(self):
        self.run_peer("khal", "new", "-a", "work", "2024-05-06", "09:00", "10:00", "Review", "::", "agenda first",
                      "--location", "Room 4", "--categories", "work,planning", "--alarms", "15m,1h")
        [name] = self.work_files()
        path = os.path.join(self.events, "work", name)
        with open(path, "rb") as f:
            original = f.read()
        # What other programs add that we never use.
        extended = original.replace(b"END:VEVENT", b"X-THEIR-FLAG;X-PARAM=1:keep me\r\nCLASS:PRIVATE\r\nEND:VEVENT", 1)
        with open(path, "wb") as f:
            f.write(extended)
        [event] = self.pim("calendar_info", {"type": "events", "start_date": "2024-05-06", "end_date": "2024-05-07"})["output"]["events"]
        reply = self.pim("calendar_event_update", {"event_id": event["id"], "title": "Review (moved agenda)"})
        self.assertIn("verification", reply, reply)
        with open(path, "rb") as f:
            after = f.read()
        stamps = (b"SUMMARY", b"SEQUENCE", b"DTSTAMP", b"LAST-MODIFIED")
        kept = lambda text: [line for line in text.split(b"\r\n") if not line.startswith(stamps)]
        self.assertEqual(kept(after), kept(extended))
        self.assertIn(b"SUMMARY:Review (moved agenda)\r\n", after)
        self.assertIn("Review (moved agenda)", self.khal_may()[0])

    def test_a_change_another_program_made_since_our_last_run_is_kept(self):
        # A change that lands while one of our writes is between its read and its write is
        # refused by the store (its own tests race it); across runs, each run reads afresh and
        # changes only its own field on top of theirs.
        created = self.pim("calendar_event_create", {"title": "Plan", "start_date": "2024-05-06T09:00:00", "end_date": "2024-05-06T10:00:00"})
        [name] = self.work_files()
        path = os.path.join(self.events, "work", name)
        with open(path, "rb") as f:
            theirs = f.read().replace(b"SUMMARY:Plan", b"SUMMARY:Their plan")
        with open(path + ".tmp", "wb") as f:
            f.write(theirs)
        os.rename(path + ".tmp", path)
        reply = self.pim("calendar_event_update", {"event_id": created["output"]["event"]["id"], "location": "Room 1"})
        self.assertIn("verification", reply, reply)
        with open(path, "rb") as f:
            text = f.read()
        self.assertIn(b"SUMMARY:Their plan", text)
        self.assertIn(b"LOCATION:Room 1", text)

    def test_killed_writers_leave_whole_files_that_the_next_run_lists(self):
        created = self.pim("calendar_event_create", {"title": "Count 0", "start_date": "2024-05-06T09:00:00", "end_date": "2024-05-06T10:00:00"})
        event = created["output"]["event"]["id"]
        rng = random.Random(7)
        for round_number in range(12):
            request = json.dumps({"tool": "calendar_event_update", "arguments": {"event_id": event, "title": f"Count {round_number + 1}"}})
            writer = subprocess.Popen([PIM_HELPER], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            writer.stdin.write(request.encode())
            writer.stdin.close()
            time.sleep(rng.uniform(0.0, 0.03))
            writer.send_signal(signal.SIGKILL)
            writer.wait(timeout=PEER_TIMEOUT)
        titles = [title for _, title in self.events_in_may()]
        self.assertEqual(len(titles), 1, titles)
        self.assertRegex(titles[0], r"^Count \d+$")
        self.assertEqual(self.work_files(), [event.rsplit("/", 1)[1]])  # no temporary left visible to peers
        self.assertEqual(len(self.khal_may()), 1)

    # Series as other programs write them, one of each kind of rule, each start one its rule makes.
    # Left out, as khal reads them otherwise than RFC 5545 does: a start its rule would not make
    # (it counts as the first occurrence), an end before the start, a wall time that happens twice
    # (RFC 5545 takes the first), and changed occurrences of floating series. Left out too, as we
    # read it otherwise: a wall time a change skips (02:30 on a spring-forward night is 03:00 here,
    # 03:30 by RFC 5545 and in khal).
    SERIES = [
        ("Last weekday", "DTSTART;TZID=America/New_York:20240131T090000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=8", ""),
        ("Week one", "DTSTART;TZID=Europe/Berlin:20240101T080000", "FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO;COUNT=3", ""),
        ("Month end", "DTSTART:20240131T180000Z", "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=6", ""),
        ("Change day", "DTSTART;TZID=Europe/Berlin:20240331T100000", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;COUNT=2", ""),
        ("Twice weekly", "DTSTART;TZID=America/New_York:20240304T073000", "FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20240322T000000Z", ""),
        ("Every third day", "DTSTART;TZID=Asia/Kolkata:20240325T090000", "FREQ=DAILY;INTERVAL=3;COUNT=6",
         "EXDATE;TZID=Asia/Kolkata:20240331T090000\r\n"),
        ("Leap day", "DTSTART;VALUE=DATE:20240229", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1;COUNT=2", "DTEND;VALUE=DATE:20240301\r\n"),
        ("Second Tuesday", "DTSTART;TZID=Australia/Sydney:20240312T190000", "FREQ=MONTHLY;BYDAY=2TU;UNTIL=20240810T000000Z", ""),
        ("Day 100", "DTSTART:20240409T120000Z", "FREQ=YEARLY;BYYEARDAY=100;COUNT=2", ""),
        ("Floating", "DTSTART:20240601T070000", "FREQ=WEEKLY;INTERVAL=2;COUNT=4", ""),
    ]

    def occurrences_both_list(self):
        """Every occurrence as (title, start in Berlin), as pim-helper and as khal list them."""
        reply = self.pim("calendar_info", {"type": "events", "start_date": "2024-01-01", "end_date": "2026-01-01"})
        self.assertIn("output", reply, reply)
        berlin = zoneinfo.ZoneInfo("Europe/Berlin")
        ours = set()
        for event in reply["output"]["events"]:
            start = datetime.datetime.fromisoformat(event["start_date"].replace("Z", "+00:00")).astimezone(berlin)
            ours.add((event["title"], start.strftime("%Y-%m-%d" if event["all_day"] else "%Y-%m-%d %H:%M")))
        text = self.run_peer("khal", "list", "--day-format", "", "--format", "{title}|{start}", "2024-01-01", "2025-12-31")
        theirs = {tuple(line.split("|", 1)) for line in text.splitlines() if "|" in line}
        return ours, theirs

    def test_series_of_every_kind_of_rule_list_as_khal_lists_them(self):
        for number, (title, start, rule, extra) in enumerate(self.SERIES):
            duration = "" if "VALUE=DATE" in start else "DURATION:PT1H\r\n"
            with open(os.path.join(self.events, "work", f"series-{number}.ics"), "w", newline="") as f:
                f.write(f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:series-{number}@test\r\n"
                        f"DTSTAMP:20240101T000000Z\r\n{start}\r\n{duration}{extra}RRULE:{rule}\r\nSUMMARY:{title}\r\n"
                        "END:VEVENT\r\nEND:VCALENDAR\r\n")
        ours, theirs = self.occurrences_both_list()
        self.assertEqual(ours, theirs)
        self.assertEqual(len(ours), 43)
        self.assertLessEqual({("Week one", "2024-12-30 08:00"), ("Month end", "2024-02-29 19:00"),
                              ("Day 100", "2025-04-10 14:00"), ("Leap day", "2025-02-28"),
                              ("Change day", "2024-03-31 10:00"), ("Second Tuesday", "2024-04-09 11:00")}, ours)
        # Changed here, read there: a deleted occurrence, a moved and renamed one, a series ended.
        rows = {}
        reply = self.pim("calendar_info", {"type": "events", "start_date": "2024-01-01", "end_date": "2026-01-01"})
        for event in reply["output"]["events"]:
            rows.setdefault(event["title"], []).append(event)
        changes = [
            ("calendar_event_delete", "Last weekday", 2, {}),
            ("calendar_event_update", "Twice weekly", 1, {"title": "Twice weekly (moved)", "start_date": "2024-03-08T12:00:00",
                                                          "end_date": "2024-03-08T13:00:00"}),
            ("calendar_event_delete", "Second Tuesday", 2, {"span": "future_events"}),
            ("calendar_event_update", "Every third day", 3, {"title": "Every third day (renamed)"}),
        ]
        for tool, title, index, arguments in changes:
            row = sorted(rows[title], key=lambda e: e["start_date"])[index]
            done = self.pim(tool, {"event_id": row["id"], "occurrence_date": row["start_date"], **arguments})
            self.assertIn("output", done, done)
        ours, theirs = self.occurrences_both_list()
        self.assertEqual(ours, theirs)
        self.assertEqual(len(ours), 43 - 1 - 3)  # one deleted, three ended
        self.assertIn(("Twice weekly (moved)", "2024-03-08 18:00"), ours)


class TodomanTest(PeerCase):
    def test_reminders_and_todoman_tasks_see_each_other(self):
        made = self.pim("reminder_create", {"title": "Milk", "due_date": "2024-05-01T09:00:00"})
        self.assertIn("verification", made, made)
        self.run_peer("todoman", "new", "-l", "errands", "--due", "2024-05-12 10:00", "Call mum")
        tasks = json.loads(self.run_peer("todoman", "--porcelain", "list"))
        self.assertEqual(sorted((t["summary"], t["due"]) for t in tasks), [
            ("Call mum", 1715500800),  # 2024-05-12 10:00 in Berlin
            ("Milk", 1714546800),      # 2024-05-01 09:00 in Berlin
        ])
        reply = self.pim("reminder_info", {"type": "reminders"})
        self.assertIn("output", reply, reply)
        titles = {r["title"] for r in reply["output"]["reminders"]}
        self.assertLessEqual({"Milk", "Call mum"}, titles)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SyncTest(PeerCase):
    def setUp(self):
        super().setUp()
        self.port = free_port()
        storage = os.path.join(self.home, "server")
        self.server = subprocess.Popen(
            ["radicale", "--storage-filesystem-folder", storage, "--server-hosts", f"127.0.0.1:{self.port}", "--auth-type", "none",
             "--logging-level", "warning"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self._stop_server)
        deadline = time.time() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                self.assertIsNone(self.server.poll(), "radicale exited")
                self.assertLess(time.time(), deadline, "radicale did not start")
                time.sleep(0.1)
        os.makedirs(os.path.join(self.home, "config/vdirsyncer"))
        with open(os.path.join(self.home, "config/vdirsyncer/config"), "w") as f:
            f.write(f"""[general]
status_path = "{self.home}/sync-status/"
[pair calendars]
a = "local"
b = "server"
collections = ["from a", "from b"]
[storage local]
type = "filesystem"
path = "{self.events}/"
fileext = ".ics"
[storage server]
type = "caldav"
url = "http://127.0.0.1:{self.port}/user/"
username = "user"
password = "unused"
""")

    def _stop_server(self):
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()

    def sync(self):
        self.run_peer("vdirsyncer", "sync")

    def test_events_travel_both_ways_through_the_server(self):
        self.run_peer("vdirsyncer", "discover", stdin="y\n" * 4)
        created = self.pim("calendar_event_create", {"title": "Ours", "start_date": "2024-05-06T09:00:00", "end_date": "2024-05-06T10:00:00"})
        self.assertIn("verification", created, created)
        self.sync()
        uid = created["output"]["event"]["id"].rsplit("/", 1)[1][: -len(".ics")]
        server_item = urllib.request.Request(f"http://127.0.0.1:{self.port}/user/work/{uid}.ics",
                                             headers={"Authorization": "Basic " + base64.b64encode(b"user:unused").decode()})
        with urllib.request.urlopen(server_item, timeout=10) as response:
            self.assertIn(b"SUMMARY:Ours", response.read())

        theirs = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:from-server-1\r\n"
                  "DTSTAMP:20240101T000000Z\r\nDTSTART:20240507T120000Z\r\nDTEND:20240507T130000Z\r\nSUMMARY:From the server\r\n"
                  "END:VEVENT\r\nEND:VCALENDAR\r\n").encode()
        put = urllib.request.Request(f"http://127.0.0.1:{self.port}/user/work/from-server-1.ics", data=theirs, method="PUT",
                                     headers={"Content-Type": "text/calendar",
                                              "Authorization": "Basic " + base64.b64encode(b"user:unused").decode()})
        with urllib.request.urlopen(put, timeout=10) as response:
            self.assertIn(response.status, (200, 201, 204))
        self.assertNotIn(("2024-05-07T12:00:00Z", "From the server"), self.events_in_may())
        self.sync()
        self.assertEqual(self.events_in_may(), [("2024-05-06T07:00:00Z", "Ours"), ("2024-05-07T12:00:00Z", "From the server")])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PIM_HELPER, CORVIO_PLATFORM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
