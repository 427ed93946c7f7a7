#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Many copies of the real program on one Mosquitto broker, on loopback.

Starts a broker of its own and COPIES copies of zerodida (offscreen, the
simulated card), each under a prefix of its own and following all of them
(MqttStation), each with its web page on a port of its own. Then measures:
  - start -> every copy's web page lists every other copy's rotor;
  - for TURNS turns of one copy's rotor (a command on the bus): the time
    from the moment the copy's state says it turns (seen by a subscriber)
    until every other copy's web page shows it turning, and from the
    command itself.
Every process it starts is ended at the end, the broker last.

  station_bus_copies.py ZERODIDA [--copies 10] [--turns 10]
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stations(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/stations", timeout=2) as r:
        return {s["station"]: s for s in json.load(r)["stations"]}


def wait_port(port, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--copies", type=int, default=10)
    ap.add_argument("--turns", type=int, default=10)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="zrk-copies-")
    processes = []
    broker = None
    try:
        port = free_port()
        with open(os.path.join(work, "mosquitto.conf"), "w") as f:
            f.write(f"user root\npersistence false\nallow_anonymous true\nlistener {port} 127.0.0.1\nlog_type error\n")
        broker = subprocess.Popen(["mosquitto", "-c", os.path.join(work, "mosquitto.conf")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_port(port, 10):
            sys.exit("the broker does not start")

        # A subscriber that notes when each copy's rotor 1 says it turns.
        turning_seen = {}
        sub = subprocess.Popen(["mosquitto_sub", "-p", str(port), "-v", "-t", "ten/+/rotor/1/state"],
                               stdout=subprocess.PIPE, text=True)
        processes.append(sub)

        def read_states():
            for line in sub.stdout:
                topic, _, payload = line.partition(" ")
                try:
                    if json.loads(payload).get("turning"):
                        turning_seen.setdefault(topic.split("/")[1], time.monotonic())
                except ValueError:
                    pass
        threading.Thread(target=read_states, daemon=True).start()

        webs = []
        start = time.monotonic()
        for i in range(args.copies):
            d = os.path.join(work, f"c{i}")
            os.makedirs(os.path.join(d, "run"), mode=0o700)
            shutil.copy(args.program, os.path.join(d, "zerodida"))
            web = free_port()
            webs.append(web)
            with open(os.path.join(d, "zerodida.Ini"), "w") as f:
                f.write("[General]\nPortAccess=simulated\nSound=0\nAcceptRemote=1\nMqttControl=1\n"
                        f"MqttBroker=127.0.0.1:{port}\nMqttTopic=ten/c{i}\nMqttStation=ten/+\n"
                        f"WebControl=1\nWebPort={web}\n"
                        "[Rotor1]\nName=HF beam\nRotationRange=360\nSmooth=0\nMinimumDelta=3\nBreakTime=5\n")
            env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(d, "run"), QT_QPA_PLATFORM="offscreen")
            env.pop("DISPLAY", None)
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            processes.append(subprocess.Popen([os.path.join(d, "zerodida")], cwd=d, env=env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        names = [f"ten/c{i}" for i in range(args.copies)]
        everyone = {}
        until = time.monotonic() + 60
        while len(everyone) < args.copies and time.monotonic() < until:
            for i, web in enumerate(webs):
                if i in everyone:
                    continue
                try:
                    seen = stations(web)
                except OSError:
                    continue
                if all(n in seen and seen[n]["rotors"] and seen[n]["rotors"][0]["heading"] is not None
                       for n in names if n != names[i]):
                    everyone[i] = time.monotonic() - start
            time.sleep(0.02)
        if len(everyone) < args.copies:
            sys.exit(f"only {len(everyone)} of {args.copies} copies saw all the others")
        print(f"{args.copies} copies on one broker: start -> each lists every other's rotor: "
              f"median {statistics.median(everyone.values()):.2f} s, last {max(everyone.values()):.2f} s")

        after_state, after_command = [], []
        for t in range(args.turns):
            k = t % args.copies
            name = names[k]
            turning_seen.pop(f"c{k}", None)
            target = 300 if (t // args.copies) % 2 == 0 else 60
            sent = time.monotonic()
            subprocess.run(["mosquitto_pub", "-p", str(port), "-t", f"{name}/rotor/1/command",
                            "-m", json.dumps({"azimuth": target})], check=True)
            shown = {}
            until = time.monotonic() + 10
            while len(shown) < args.copies - 1 and time.monotonic() < until:
                for i, web in enumerate(webs):
                    if i == k or i in shown:
                        continue
                    try:
                        r = stations(web).get(name, {}).get("rotors", [])
                    except OSError:
                        continue
                    if r and r[0]["turning"]:
                        shown[i] = time.monotonic()
                time.sleep(0.005)
            if len(shown) < args.copies - 1 or f"c{k}" not in turning_seen:
                sys.exit(f"turn {t}: only {len(shown)} copies saw c{k} turn")
            last = max(shown.values())
            after_state.append(last - turning_seen[f"c{k}"])
            after_command.append(last - sent)
            # The rotor is stopped again, so the next turn starts from rest.
            subprocess.run(["mosquitto_pub", "-p", str(port), "-t", f"{name}/rotor/1/command",
                            "-m", '{"stop":true}'], check=True)
            time.sleep(1.0)
        ms = lambda v: f"median {statistics.median(v) * 1000:.0f} ms, max {max(v) * 1000:.0f} ms"
        print(f"state published -> every other copy's page shows it ({args.turns} turns): {ms(after_state)}")
        print(f"command published -> every other copy's page shows it turning: {ms(after_command)}")
    finally:
        for p in processes:
            p.kill()
        for p in processes:
            p.wait()
        if broker:
            broker.kill()
            broker.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
