#!/usr/bin/python3
"""orvex-host on its simulated line with --http and --mqtt, under attack.

Runs the tool on the embedded (paced) PLC with the web view and a private
Mosquitto broker, measures its scan rate while nobody bothers it, then runs
for a while against:
  - a slow-client flood: hundreds of sockets from several loopback addresses
    that open and never finish a request head, or drip one byte at a time;
  - a chunked-body client that streams endless chunked bodies;
  - an MQTT flood of set commands (mosquitto_pub -l), aliases among them;
  - honest writes over the web API and MQTT, each of which must get exactly
    one answer (every command of the MQTT flood too: a result each, refused
    as an alias or as one write too many).
Checks: the scan rate stays within 10 % of the quiet one (measured before and
after the floods, the machine may be busy with other work), the RSS and
open descriptors stay bounded, every honest write got one outcome (with the
broker shown to have dropped nothing on the way: its queues are set above
the flood and its own count of dropped messages is read), and the
chunked bodies were refused with 413 while they were still being sent.

usage: hostile_soak.py ORVEX_HOST [--seconds N]
Exit 0 when every check holds, 1 otherwise (77: a peer is missing).
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

QUIET_S = 8
TOLERANCE = 0.10
RSS_GROWTH_KB = 60 * 1024
FD_CEILING = 256 + 128  # the web view's cap in all, with the tool's own


# The private broker: queues far above the flood (mosquitto keeps 1000
# messages per client by default, QoS 0 included, and drops the rest for a
# client that reads too slowly), and its counters every second, so that a
# message the broker dropped anyway is told apart from one the tool lost.
BROKER_CONF = ("listener %d 127.0.0.1\npersistence false\nallow_anonymous true\n"
               "max_queued_messages 100000\nsys_interval 1\n")
DROPPED = "$SYS/broker/publish/messages/dropped"


class Watcher(threading.Thread):
    """mosquitto_sub at QoS 1 on the set topics, their results and the
    broker's count of dropped messages, read as they come (a pipe left
    unread would stall it, and the broker would drop what it could not
    take)."""

    def __init__(self, broker_port, prefix):
        super().__init__(daemon=True)
        self.proc = subprocess.Popen(
            ["mosquitto_sub", "-p", str(broker_port), "-q", "1", "-v",
             "-t", prefix + "/+/+/set", "-t", prefix + "/+/+/set/result", "-t", DROPPED],
            stdout=subprocess.PIPE, text=True)
        self.commands, self.results = {}, {}  # by set topic
        self.dropped = None  # until the broker's first count: then subscribed
        self.lock = threading.Lock()

    def run(self):
        for line in self.proc.stdout:
            topic, _, payload = line.rstrip("\n").partition(" ")
            with self.lock:
                if topic == DROPPED:
                    self.dropped = int(payload or 0)
                elif topic.endswith("/set/result"):
                    key = topic[:-len("/result")]
                    self.results[key] = self.results.get(key, 0) + 1
                elif topic.endswith("/set"):
                    self.commands[topic] = self.commands.get(topic, 0) + 1

    def unanswered(self):
        """The set topics whose commands and results differ in number."""
        with self.lock:
            topics = set(self.commands) | set(self.results)
            return {t: (self.commands.get(t, 0), self.results.get(t, 0)) for t in topics
                    if self.commands.get(t, 0) != self.results.get(t, 0)}

    def seen(self, topic):
        with self.lock:
            return self.commands.get(topic, 0), self.results.get(topic, 0)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(test, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.05)
    return test()


class Tool:
    """orvex-host with its --json lines read on a thread."""

    def __init__(self, exe, broker_port, tmp):
        self.err_path = os.path.join(tmp, "host.err")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(
            [exe, "--json", "--http", "127.0.0.1:0", "--allow-writes",
             "--mqtt", "mqtt://127.0.0.1:%d" % broker_port, "--mqtt-writes",
             "--line-name", "soak"],
            stdout=subprocess.PIPE, stderr=self.err)
        self.scans = []  # (monotonic time, scan number)
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                scan = json.loads(line).get("scan")
            except ValueError:
                continue
            if isinstance(scan, int):
                with self.lock:
                    self.scans.append((time.monotonic(), scan))

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def port(self):
        text = self.stderr()
        marker = "web view: http://127.0.0.1:"
        at = text.find(marker)
        if at < 0:
            return 0
        return int(text[at + len(marker):].split("/")[0])

    def rate(self, since):
        with self.lock:
            points = [p for p in self.scans if p[0] >= since]
        if len(points) < 2:
            return 0.0
        return (points[-1][1] - points[0][1]) / (points[-1][0] - points[0][0])

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def stop(self):
        self.proc.terminate()
        try:
            return self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return -1


def http_write(port, body, timeout=15):
    """One POST /api/write; the status and the JSON answer (0 when none)."""
    try:
        return _http_write(port, body, timeout)
    except OSError as e:
        return 0, {"error": str(e)}


def exchange(port, request, timeout):
    """Sends one request on a connection of its own; all that came back."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        answer = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                return answer
            answer += piece


def _http_write(port, body, timeout):
    host = "127.0.0.1:%d" % port
    data = json.dumps(body).encode()
    head = ("POST /api/write HTTP/1.1\r\nHost: %s\r\nOrigin: http://%s\r\n"
            "Content-Type: application/json\r\nContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % (host, host, len(data))).encode()
    answer = exchange(port, head + data, timeout)
    status = int(answer[9:12]) if answer.startswith(b"HTTP/1.1 ") else 0
    body = answer.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in answer else b""
    try:
        return status, json.loads(body)
    except ValueError:
        return status, {}


def metrics(port, names):
    """The samples of /metrics by name, for the names asked (None: absent)."""
    found = dict.fromkeys(names)
    try:
        text = exchange(port, ("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                               "Connection: close\r\n\r\n" % port).encode(), 15)
    except OSError:
        return found
    for line in text.decode(errors="replace").splitlines():
        name, _, value = line.partition(" ")
        if name in found:
            found[name] = float(value)
    return found


class SlowFlood(threading.Thread):
    """Sockets that never finish a head, from several loopback addresses."""

    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop = port, stop
        self.opened = 0

    def run(self):
        socks = []
        # Fewer sources than the cap in all divided by the cap per peer: the
        # per-peer cap keeps places free for honest clients.
        sources = ["127.0.0.%d" % i for i in range(2, 8)]
        while not self.stop.is_set():
            for src in sources:
                if self.stop.is_set():
                    break
                try:
                    s = socket.socket()
                    s.bind((src, 0))
                    s.settimeout(1)
                    s.connect(("127.0.0.1", self.port))
                    s.send(b"GET / HTTP/1.1\r\nX-Slow: ")
                    socks.append(s)
                    self.opened += 1
                except OSError:
                    pass
            for s in list(socks):
                try:
                    s.send(b"a")  # a drip keeps the head going, never done
                except OSError:
                    s.close()
                    socks.remove(s)
            # Old ones are let go, new ones keep coming.
            while len(socks) > 600:
                socks.pop(0).close()
            time.sleep(0.2)
        for s in socks:
            s.close()


class ChunkedClient(threading.Thread):
    """Endless chunked bodies; each must be refused while still streaming."""

    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop = port, stop
        self.refused_early = 0
        self.failures = []

    def run(self):
        host = "127.0.0.1:%d" % self.port
        chunk = b"1000\r\n" + b" " * 4096 + b"\r\n"
        while not self.stop.is_set():
            sent = 0
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    s.sendall(("POST /api/write HTTP/1.1\r\nHost: %s\r\nOrigin: http://%s\r\n"
                               "Content-Type: application/json\r\nTransfer-Encoding: chunked"
                               "\r\n\r\n" % (host, host)).encode())
                    s.setblocking(False)
                    answer = b""
                    end = time.monotonic() + 5
                    while time.monotonic() < end and b"\r\n\r\n" not in answer:
                        try:
                            sent += s.send(chunk)
                        except (BlockingIOError, InterruptedError):
                            time.sleep(0.001)
                        except OSError:
                            pass
                        try:
                            answer += s.recv(4096)
                        except (BlockingIOError, InterruptedError):
                            pass
                        if sent > 64 * 1024 * 1024:
                            break
                    # The loopback's socket buffers take a few megabytes
                    # before the server reads a byte: "early" is well before
                    # the stream's end, not at the limit itself.
                    if answer.startswith(b"HTTP/1.1 413") and sent < 16 * 1024 * 1024:
                        self.refused_early += 1
                    elif answer.startswith(b"HTTP/1.1 503"):
                        pass  # the flood holds every place: told so, fine
                    else:
                        self.failures.append("after %d bytes: %r" % (sent, answer[:40]))
            except OSError:
                pass
            time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    for peer in ("mosquitto", "mosquitto_pub", "mosquitto_sub"):
        if not shutil.which(peer) and not os.path.exists("/usr/sbin/" + peer):
            print("skipped: %s is not installed" % peer)
            return 77
    mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        broker_port = free_port()
        conf = os.path.join(tmp, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write(BROKER_CONF % broker_port)
        broker = subprocess.Popen([mosquitto, "-c", conf], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        tool = None
        try:
            time.sleep(0.3)
            tool = Tool(args.host, broker_port, tmp)
            if not wait_for(lambda: tool.port() > 0 and len(tool.scans) > 5, 15):
                print("the tool did not start:\n" + tool.stderr())
                return 1
            port = tool.port()
            quiet_from = time.monotonic() + 2
            time.sleep(2 + QUIET_S)
            quiet = tool.rate(quiet_from)
            rss0, fds0 = tool.rss_kb(), tool.fds()
            print("quiet: %.1f scans/s, RSS %d kB, %d fds" % (quiet, rss0, fds0))

            watcher = Watcher(broker_port, "orvex/soak")
            watcher.start()
            # Only once subscribed does the broker pass commands on to it.
            if not wait_for(lambda: watcher.dropped is not None, 15):
                print("the watcher did not subscribe")
                return 1
            stop = threading.Event()
            flood, chunked = SlowFlood(port, stop), ChunkedClient(port, stop)
            flood.start()
            chunked.start()
            # The MQTT flood: set commands for one variable and aliases of it.
            lines = []
            for i in range(3000):
                topic = ["orvex/soak/1/setpoint/set", "orvex/soak/001/setpoint/set",
                         "orvex/soak/1/%73etpoint/set"][i % 3]
                lines.append(topic)
            pubs = []
            flood_topics = sorted(set(lines))
            for topic in flood_topics:
                pub = subprocess.Popen(["mosquitto_pub", "-p", str(broker_port), "-t", topic,
                                        "-l", "-q", "1"], stdin=subprocess.PIPE, text=True)
                pub.stdin.write("".join("%d\n" % (i % 1000) for i in range(1000)))
                pub.stdin.close()
                pubs.append(pub)
            loaded_from = time.monotonic() + 2
            web_outcomes, honest = [], 0
            mqtt_sent = 0
            rss_max, fds_max = rss0, fds0
            end = time.monotonic() + args.seconds
            while time.monotonic() < end:
                status, answer = http_write(port, {"name": "setpoint", "value": honest % 500})
                honest += 1
                web_outcomes.append((status, answer))
                subprocess.run(["mosquitto_pub", "-p", str(broker_port), "-t",
                                "orvex/soak/1/ramp/set", "-q", "1", "-m", str(mqtt_sent % 100)],
                               check=False)
                mqtt_sent += 1
                rss_max, fds_max = max(rss_max, tool.rss_kb()), max(fds_max, tool.fds())
                time.sleep(0.5)
            loaded = tool.rate(loaded_from)
            stop.set()
            for pub in pubs:
                pub.wait(30)
            ramp = "orvex/soak/1/ramp/set"
            all_answered = wait_for(lambda: watcher.seen(ramp) == (mqtt_sent, mqtt_sent) and
                                    sum(watcher.seen(t)[0] for t in flood_topics) == len(lines)
                                    and not watcher.unanswered(), 30)
            # The machine's own pace may change meanwhile (other work on a
            # shared runner): the quiet rate is measured again once the
            # floods are over, and the loaded rate is judged against either.
            after_from = time.monotonic() + 1
            time.sleep(1 + QUIET_S)
            quiet_after = tool.rate(after_from)
            watcher.stop()
            counted = metrics(port, ["orvex_mqtt_write_commands_total",
                                     "orvex_mqtt_write_results_total",
                                     "orvex_mqtt_write_results_dropped_total"])
            print("loaded: %.1f scans/s, RSS max %d kB, %d fds max; %d slow sockets opened, "
                  "%d chunked bodies refused early" % (loaded, rss_max, fds_max, flood.opened,
                                                       chunked.refused_early))
            print("quiet again: %.1f scans/s" % quiet_after)
            with watcher.lock:
                print("MQTT: %d commands, %d results; the broker dropped %s messages; "
                      "the tool counted %r" % (sum(watcher.commands.values()),
                                               sum(watcher.results.values()), watcher.dropped,
                                               counted))
            reference = min(quiet, quiet_after)
            if reference <= 0 or loaded < reference * (1 - TOLERANCE):
                problems.append("scan rate fell from %.1f (%.1f after) to %.1f scans/s"
                                % (quiet, quiet_after, loaded))
            if rss_max - rss0 > RSS_GROWTH_KB:
                problems.append("RSS grew by %d kB" % (rss_max - rss0))
            if fds_max > FD_CEILING:
                problems.append("%d descriptors open" % fds_max)
            bad = [o for o in web_outcomes if o[0] != 200 or o[1].get("outcome") not in
                   ("ok", "superseded")]
            if bad:
                problems.append("web writes without a proper outcome: %r" % bad[:5])
            # Every command the broker passed on gets exactly one result, the
            # flood's (refused as aliases or as too many) as the honest ones'.
            # A broker that dropped messages makes the count meaningless: said.
            if watcher.dropped:
                problems.append("the broker dropped %d messages" % watcher.dropped)
            if not all_answered:
                problems.append("MQTT commands and results (sent %d honest, %d flood): %r"
                                % (mqtt_sent, len(lines), sorted(
                                    [(ramp, watcher.seen(ramp))] + list(
                                        watcher.unanswered().items()))[:6]))
            # The tool's own count says where a loss was: it took every command
            # the broker passed on, and answered each.
            with watcher.lock:
                passed_on = sum(watcher.commands.values())
            if (counted["orvex_mqtt_write_commands_total"] != passed_on or
                    counted["orvex_mqtt_write_results_total"] != passed_on or
                    counted["orvex_mqtt_write_results_dropped_total"] != 0):
                problems.append("the tool counted %r for %d commands" % (counted, passed_on))
            if chunked.refused_early == 0 or chunked.failures:
                problems.append("chunked bodies: %d refused early, failures %r"
                                % (chunked.refused_early, chunked.failures[:3]))
            code = tool.stop()
            tool = None
            if code not in (0, 1):
                problems.append("the tool ended with %d" % code)
        finally:
            if tool:
                tool.stop()
            broker.terminate()
            broker.wait(10)
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
